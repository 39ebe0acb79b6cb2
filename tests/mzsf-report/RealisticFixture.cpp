// realistic-fixture DIR: writes the databases of the applications whose reports
// tests/mzsf-report/realistic/ holds (a laboratory, a pharmacy, a shop, a billing office, an
// accountant and a clinic's front desk), each with the tables and fields those reports print.
#include "jet/MdbWriter.h"

#include "core/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace mzsf;
using namespace mzsf::jet;

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Empty text stays an empty value and does not become a null, so a lab result within its range
// carries an empty 提示.
Variant t(const char *s)
{
    return Variant(QString::fromUtf8(s));
}

// Currency counts ten-thousandths, so a hundredth is 100 units: money(1250) is 125000 units, or
// 12.50. Integer amounts in the row tables below are therefore in hundredths.
Variant money(std::int64_t cents)
{
    return Variant(Currency{cents * 100});
}

// 2024-03-04 is day 45355 of the day-number calendar.
Variant day(int n)
{
    // Counts whole days from that date: day(0) is the date itself, and day(400), the expiry of the
    // first medicine, is 2025-04-08.
    return Variant::dateTime(45355 + n);
}

// Ten results of one specimen, with 序号 counting on through the three groups, so sorting by it
// keeps the rows of a group together.
void writeLab(const QString &path)
{
    MdbWriter w;
    w.addTable(u("检验结果"), {ColumnDef::text(u("标本号"), 12), ColumnDef::text(u("类别"), 20),
                               ColumnDef::of(u("序号"), ColumnType::Long), ColumnDef::text(u("项目名称"), 40),
                               ColumnDef::of(u("结果"), ColumnType::Double), ColumnDef::text(u("单位"), 16),
                               ColumnDef::text(u("参考范围"), 20), ColumnDef::text(u("提示"), 4),
                               ColumnDef::of(u("采样时间"), ColumnType::DateTime)});
    struct Row {
        const char *group;
        const char *name;
        double value;
        // All three are plain text. The range is not compared with the value here, so a changed
        // value needs its flag changed by hand: 11.6 against 3.5-9.5 carries ↑, 96 against 125-350
        // carries ↓.
        const char *unit, *range, *flag;
    };
    static const Row rows[] = {
        {"血常规", "白细胞计数", 11.6, "10^9/L", "3.5-9.5", "↑"},
        {"血常规", "红细胞计数", 4.52, "10^12/L", "4.3-5.8", ""},
        {"血常规", "血红蛋白", 138, "g/L", "130-175", ""},
        {"血常规", "血小板计数", 96, "10^9/L", "125-350", "↓"},
        {"肝功能", "丙氨酸氨基转移酶", 32.5, "U/L", "9-50", ""},
        {"肝功能", "天门冬氨酸氨基转移酶", 28.1, "U/L", "15-40", ""},
        {"肝功能", "总胆红素", 14.27, "μmol/L", "0-21", ""},
        {"肾功能", "尿素", 5.3, "mmol/L", "3.1-8.0", ""},
        {"肾功能", "肌酐", 121.4, "μmol/L", "57-111", "↑"},
        {"肾功能", "尿酸", 402, "μmol/L", "208-428", ""},
    };
    int n = 0;
    // The elements of a braced list are evaluated from left to right, so ++n has taken effect
    // before the time at the end uses n. 45355.35 is 08:24 on 2024-03-04 and each row adds a
    // minute, from 08:25 for the first to 08:34 for the tenth. 1440.0 keeps the division in
    // floating point; with 1440 it would give 0 each time.
    for (const Row &r : rows)
        w.addRow({t("24030417"), t(r.group), Variant(++n), t(r.name), Variant(r.value), t(r.unit), t(r.range),
                  t(r.flag), Variant::dateTime(45355.35 + n / 1440.0)});
    w.save(path);
}

void writePharmacy(const QString &path)
{
    MdbWriter w;
    w.addTable(u("药品"),
               {ColumnDef::text(u("编码"), 10), ColumnDef::text(u("分类"), 16), ColumnDef::text(u("药品名称"), 40),
                ColumnDef::text(u("规格"), 20), ColumnDef::text(u("单位"), 4),
                ColumnDef::of(u("库存"), ColumnType::Long), ColumnDef::of(u("进价"), ColumnType::Currency),
                ColumnDef::of(u("零售价"), ColumnType::Currency), ColumnDef::of(u("有效期"), ColumnType::DateTime)});
    struct Row {
        const char *code, *group, *name, *pack, *unit;
        int stock;
        std::int64_t cost, price;
        int expires;
    };
    // Includes a medicine with a stock of 0 and a group, 卫生材料, with a single entry. Costs and
    // prices are in hundredths, so 820 and 1250 are 8.20 and 12.50; the last number is days after
    // 2024-03-04.
    static const Row rows[] = {
        {"XY0001", "西药", "阿莫西林胶囊", "0.25g*24粒", "盒", 120, 820, 1250, 400},
        {"XY0002", "西药", "布洛芬缓释胶囊", "0.3g*20粒", "盒", 45, 1230, 1880, 310},
        {"XY0003", "西药", "复方甘草片", "100片", "瓶", 0, 400, 620, 150},
        {"XY0004", "西药", "维生素C片", "0.1g*100片", "瓶", 80, 210, 350, 700},
        {"ZC0001", "中成药", "板蓝根颗粒", "10g*20袋", "包", 300, 980, 1500, 520},
        {"ZC0002", "中成药", "连花清瘟胶囊", "0.35g*36粒", "盒", 64, 1690, 2480, 610},
        {"ZC0003", "中成药", "六味地黄丸", "200丸", "瓶", 27, 1120, 1650, 800},
        {"WS0001", "卫生材料", "医用纱布", "8cm*10cm", "包", 500, 90, 150, 1000},
    };
    for (const Row &r : rows)
        w.addRow({t(r.code), t(r.group), t(r.name), t(r.pack), t(r.unit), Variant(r.stock), money(r.cost),
                  money(r.price), day(r.expires)});
    w.save(path);
}

// No line total is stored, so a report that shows one has to work it out from qty, harga and
// diskon.
void writeShop(const QString &path)
{
    MdbWriter w;
    w.addTable(u("penjualan"),
               {ColumnDef::text(u("no_faktur"), 16), ColumnDef::of(u("baris"), ColumnType::Long),
                ColumnDef::text(u("kode"), 12), ColumnDef::text(u("nama_barang"), 40),
                ColumnDef::of(u("qty"), ColumnType::Double), ColumnDef::text(u("satuan"), 8),
                ColumnDef::of(u("harga"), ColumnType::Currency), ColumnDef::of(u("diskon"), ColumnType::Double)});
    struct Row {
        const char *no, *code, *name;
        double qty;
        const char *unit;
        std::int64_t price;
        double discount;
    };
    static const Row rows[] = {
        {"INV-0315", "BR-1001", "Beras Pandan Wangi 5 kg", 2, "karung", 7450000, 0},
        {"INV-0315", "MN-2040", "Minyak Goreng 2 L", 3, "botol", 3490000, 5},
        {"INV-0315", "GL-0007", "Gula Pasir 1 kg", 4, "bungkus", 1725000, 0},
        {"INV-0315", "TH-3310", "Teh Celup isi 25", 1, "kotak", 820000, 0},
        {"INV-0315", "SB-0450", "Sabun Mandi Cair 450 ml", 2, "botol", 2390000, 10},
        {"INV-0316", "KP-1200", "Kopi Bubuk 200 g", 1, "bungkus", 1890000, 0},
    };
    // The counter does not start again with a new invoice: the single line of INV-0316 gets 6, not
    // 1.
    int n = 0;
    for (const Row &r : rows)
        w.addRow({t(r.no), Variant(++n), t(r.code), t(r.name), Variant(r.qty), t(r.unit), money(r.price),
                  Variant(r.discount)});
    w.save(path);
}

void writeBilling(const QString &path)
{
    MdbWriter w;
    w.addTable(u("Счета"),
               {ColumnDef::text(u("Номер"), 12), ColumnDef::of(u("Дата"), ColumnType::DateTime),
                ColumnDef::text(u("Пациент"), 40), ColumnDef::text(u("Услуга"), 40),
                ColumnDef::of(u("Сумма"), ColumnType::Currency), ColumnDef::of(u("Оплачено"), ColumnType::Boolean)});
    struct Row {
        const char *no, *patient, *service;
        std::int64_t sum;
        bool paid;
    };
    // Two of the seven bills are unpaid, 1500.00 + 2100.00 = 3600.00 out of 9290.00 in all.
    // Patients and services repeat, so grouping by either brings rows together.
    static const Row rows[] = {
        {"С-1041", "Иванова Мария Петровна", "Консультация терапевта", 150000, true},
        {"С-1042", "Петров Олег Ильич", "Консультация терапевта", 150000, false},
        {"С-1043", "Сидоренко Анна", "Общий анализ крови", 62000, true},
        {"С-1044", "Кузнецов Игорь", "Общий анализ крови", 62000, true},
        {"С-1045", "Иванова Мария Петровна", "УЗИ брюшной полости", 210000, true},
        {"С-1046", "Ёлкин Степан", "УЗИ брюшной полости", 210000, false},
        {"С-1047", "Петров Олег Ильич", "ЭКГ", 85000, true},
    };
    int n = 0;
    // Integer division puts three bills on a day: the first three on 2024-03-04, the next three a
    // day later and the seventh on 2024-03-06. The counter rises after use, so the first row
    // counts as 0.
    for (const Row &r : rows)
        w.addRow({t(r.no), day(n++ / 3), t(r.patient), t(r.service), money(r.sum), Variant(r.paid)});
    w.save(path);
}

void writeLedger(const QString &path)
{
    MdbWriter w;
    w.addTable(u("Проводки"), {ColumnDef::of(u("Дата"), ColumnType::DateTime), ColumnDef::text(u("Документ"), 16),
                               ColumnDef::text(u("Рахунок"), 8), ColumnDef::text(u("НазваРахунку"), 40),
                               ColumnDef::text(u("Зміст"), 60), ColumnDef::decimal(u("Дебет"), 15, 2),
                               ColumnDef::decimal(u("Кредит"), 15, 2)});
    struct Row {
        int d;
        const char *doc, *acc, *accName, *text;
        // Kept as text so that the amounts reach Decimal::parse() with no floating point in
        // between. The result is dereferenced directly, so both strings have to be valid numbers.
        const char *debit, *credit;
    };
    // The amounts tie together: the 3200.50 leaving account 301 arrives in 372, and less the
    // 2790.25 reported there it leaves the 410.25 paid back into 301. A row has either a debit or
    // a credit, the other being 0. Dates rise within an account, but not through the whole table.
    static const Row rows[] = {
        {0, "ПКО-12", "301", "Готівка в національній валюті", "Надійшло від покупця", "12500.00", "0"},
        {1, "ВКО-7", "301", "Готівка в національній валюті", "Видано під звіт", "0", "3200.50"},
        {2, "ПКО-13", "301", "Готівка в національній валюті", "Повернення підзвітної суми", "410.25", "0"},
        {0, "ВП-88", "311", "Поточні рахунки в національній валюті", "Оплата постачальнику", "0", "18040.00"},
        {3, "ВП-91", "311", "Поточні рахунки в національній валюті", "Надходження від замовника", "27600.00", "0"},
        {4, "ВП-92", "311", "Поточні рахунки в національній валюті", "Сплата ПДВ", "0", "4600.00"},
        {1, "АО-3", "372", "Розрахунки з підзвітними особами", "Видано під звіт", "3200.50", "0"},
        {2, "АО-3", "372", "Розрахунки з підзвітними особами", "Авансовий звіт", "0", "2790.25"},
    };
    // addRow() names no table and fills the one added last, so these rows have to be written
    // before the second addTable() below.
    for (const Row &r : rows)
        w.addRow({day(r.d), t(r.doc), t(r.acc), t(r.accName), t(r.text),
                  Variant(*Decimal::parse(QString::fromLatin1(r.debit))),
                  Variant(*Decimal::parse(QString::fromLatin1(r.credit)))});
    // The same books kept by a Chinese accountant.
    w.addTable(u("凭证明细"),
               {ColumnDef::of(u("日期"), ColumnType::DateTime), ColumnDef::text(u("凭证号"), 10),
                ColumnDef::text(u("科目编码"), 10), ColumnDef::text(u("科目名称"), 30), ColumnDef::text(u("摘要"), 60),
                ColumnDef::of(u("借方"), ColumnType::Currency), ColumnDef::of(u("贷方"), ColumnType::Currency)});
    struct Voucher {
        int d;
        const char *no, *code, *name, *text;
        std::int64_t debit, credit;
    };
    // 记-002 appears twice, as a credit in 1001 and a debit in 1002, because it moves 1500.00 from
    // cash to the bank. Cash comes to 1860.00 - 1500.00 - 238.50 = 121.50 and the bank to 1500.00
    // - 986.20 + 4125.00 = 4638.80.
    static const Voucher vouchers[] = {
        {0, "记-001", "1001", "库存现金", "收到挂号费", 186000, 0},
        {0, "记-002", "1001", "库存现金", "现金存入银行", 0, 150000},
        {2, "记-007", "1001", "库存现金", "报销办公用品", 0, 23850},
        {0, "记-002", "1002", "银行存款", "现金存入银行", 150000, 0},
        {1, "记-004", "1002", "银行存款", "支付药品货款", 0, 98620},
        {3, "记-009", "1002", "银行存款", "收到医保结算款", 412500, 0},
    };
    for (const Voucher &v : vouchers)
        w.addRow({day(v.d), t(v.no), t(v.code), t(v.name), t(v.text), money(v.debit), money(v.credit)});
    w.save(path);
}

void writeClinic(const QString &path)
{
    MdbWriter w;
    w.addTable(u("门诊登记"),
               {ColumnDef::of(u("序号"), ColumnType::Long), ColumnDef::of(u("就诊日期"), ColumnType::DateTime),
                ColumnDef::text(u("科室"), 16), ColumnDef::text(u("姓名"), 20), ColumnDef::text(u("性别"), 2),
                ColumnDef::of(u("年龄"), ColumnType::Integer), ColumnDef::text(u("医生"), 20),
                ColumnDef::text(u("诊断"), 60), ColumnDef::of(u("费用"), ColumnType::Currency)});
    struct Row {
        const char *dept, *name, *sex;
        int age;
        const char *doctor, *diagnosis;
        std::int64_t fee;
    };
    // Rows of a department stand together. Their fees come to 433.70, 308.00 and 253.30, in all
    // 995.00, which a report's subtotals can be checked against.
    static const Row rows[] = {
        {"内科", "王芳", "女", 46, "李建国", "上呼吸道感染", 8650},
        {"内科", "赵磊", "男", 63, "李建国", "高血压病", 21300},
        {"内科", "孙丽娟", "女", 29, "周敏", "急性胃肠炎", 13420},
        {"外科", "钱进", "男", 35, "吴海", "右手掌裂伤", 26000},
        {"外科", "郑小川", "男", 8, "吴海", "左前臂擦伤", 4800},
        {"儿科", "冯佳怡", "女", 4, "陈静", "支气管炎", 9730},
        {"儿科", "何子轩", "男", 6, "陈静", "发热待查", 15600},
    };
    int n = 0;
    for (const Row &r : rows)
        w.addRow({Variant(++n), day(0), t(r.dept), t(r.name), t(r.sex), Variant(r.age), t(r.doctor), t(r.diagnosis),
                  money(r.fee)});
    w.save(path);
}

} // namespace

// Exit status 2 stands for wrong arguments, 1 for a failed write and 0 for success, so a calling
// script can tell them apart.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fputs("usage: realistic-fixture DIR\n", stderr);
        return 2;
    }
    const QDir dir(app.arguments()[1]);
    // The first failure skips the databases that follow, and those already written stay on disk,
    // since nothing here removes them.
    try {
        writeLab(dir.filePath(QStringLiteral("lab.mdb")));
        writePharmacy(dir.filePath(QStringLiteral("pharmacy.mdb")));
        writeShop(dir.filePath(QStringLiteral("shop.mdb")));
        writeBilling(dir.filePath(QStringLiteral("billing.mdb")));
        writeLedger(dir.filePath(QStringLiteral("ledger.mdb")));
        writeClinic(dir.filePath(QStringLiteral("clinic.mdb")));
    } catch (const mzsf::Exception &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
