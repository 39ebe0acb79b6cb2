#!/usr/bin/env bash
# realistic.sh <mzsf-report> <realistic-fixture> <folder of the definitions>
# Reports written by other applications (a laboratory, a pharmacy, a shop, billing, accounting,
# a clinic's front desk; in Chinese, Portuguese, Russian, Ukrainian and Indonesian), each printed
# from its application's database with its datasets bound and the variables the application
# sets: exit 0, no line, and the texts of the title and page header in the PDF; then --check with
# the same bindings lists what each one holds that is not applied.
set -uo pipefail
exe=$(realpath "$1")
fixture=$(realpath "$2")
here=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8

"$fixture" "$work" || { echo "FAIL: no fixture databases"; exit 1; }
cp "$here"/*.fr3 "$work/"

# report database "texts in the PDF, |-separated" "--check's lines, |-separated" arguments...
# The texts are those of the title and page-header bands, with the variables set.
case_() {
    local report=$1 db=$2 texts=$3 check=$4
    shift 4
    local name=${report%.fr3}
    (cd "$work" && "$exe" --db "$db" --report "$report" "$@" --pdf "$name.pdf") >"$work/out" 2>"$work/err"
    local got=$?
    [ "$got" = 0 ] || fail "$report exited $got: $(head -5 "$work/err")"
    [ ! -s "$work/err" ] || fail "$report gave lines: $(head -5 "$work/err")"
    local text
    text=$(pdftotext "$work/$name.pdf" - 2>/dev/null | tr -s ' ')
    local IFS='|' want
    for want in $texts; do
        grep -qF -- "$(tr -s ' ' <<<"$want")" <<<"$text" || fail "$report: the PDF lacks '$want'"
    done
    (cd "$work" && "$exe" --db "$db" --report "$report" "$@" --check) >"$work/out" 2>&1
    got=$?
    local listed expected=${check//|/$'\n'}
    listed=$(cat "$work/out")
    [ "$listed" = "$expected" ] || fail "$report: --check lists '$listed', not '$expected'"
    [ "$got" = "$([ -z "$check" ] && echo 0 || echo 1)" ] || fail "$report: --check exited $got"
}

lab='select * from 检验结果 order by 序号'
case_ lab-zh.fr3 lab.mdb \
    "市第二人民医院检验报告单|姓名: 王芳|性别: 女|年龄: 46岁|标本号: 24030417|送检医生: 李建国|采样时间: 2024-03-04 08:25|检验项目|参考范围|第 1 页 共 1 页" \
    "" \
    --dataset "检验结果=$lab" --variable 患者姓名=王芳 --variable 性别=女 --variable 年龄=46 --variable 送检医生=李建国 \
    --variable 检验者=周敏
case_ lab-pt.fr3 lab.mdb \
    "Laboratório de Análises Clínicas São Lucas|LAUDO DE EXAMES LABORATORIAIS|Paciente: Maria da Conceição Alves   Convênio: Particular|Amostra 24030417 – coleta 04-03-2024 08:25|Médico solicitante: Dr(a). João Batista|Valores de referência|11,60" \
    "" \
    --dataset "Exames=select 标本号 as Amostra, 类别 as Grupo, 项目名称 as Exame, 结果 as Resultado, 单位 as Unidade, 参考范围 as Referencia, 采样时间 as Coleta from 检验结果 order by 序号" \
    --variable "Paciente=Maria da Conceição Alves" --variable "Medico=João Batista"
case_ pharmacy-zh.fr3 pharmacy.mdb \
    "城东社区卫生服务中心药品库存清单|操作员: 刘洋|药品名称|有效期至|西药 小计:|卫生材料 小计:" \
    "" \
    --dataset "库存=select * from 药品 order by 分类, 编码" --variable 药房名称=城东社区卫生服务中心 --variable 操作员=刘洋
case_ pharmacy-ru.fr3 pharmacy.mdb \
    "Остатки медикаментов на складе|Аптека № 3, на 04.03.2024|Наименование|Сумма, руб.|Всего наименований: 8" \
    "" \
    --dataset "qOstatki=select 分类 as Группа, 药品名称 as Наименование, 单位 as Ед, 库存 as Остаток, 零售价 as Цена from 药品 order by 分类, 药品名称" \
    --variable "Аптека=Аптека № 3" --variable НаДату=04.03.2024
case_ invoice-id.fr3 shop.mdb \
    "TOKO SUMBER REJEKI|FAKTUR PENJUALAN|No. Faktur : INV-0315|Pelanggan : Bpk. Hendra Wijaya|Nama Barang|Jumlah|74.500|368.685|Terima kasih" \
    "" \
    --dataset "qItem=select * from penjualan where no_faktur = 'INV-0315' order by baris" --variable NoFaktur=INV-0315 \
    --variable "Pelanggan=Bpk. Hendra Wijaya" --variable Kasir=Sari
case_ invoice-zh.fr3 shop.mdb \
    "惠民超市（东门店） 销售单|单号: XS20240304-0015|商品编码|商品名称|金额|共 12 件商品|378,700.00|谢谢惠顾|第1页 共1页" \
    "" \
    --dataset "销售明细=select kode as 商品编码, nama_barang as 商品名称, qty as 数量, satuan as 单位, harga as 单价 from penjualan where no_faktur = 'INV-0315' order by baris" \
    --variable 单号=XS20240304-0015 --variable 客户=散客 --variable 收银员=李娜
case_ billing-ru.fr3 billing.mdb \
    "ООО «Медицинский центр Здоровье»|Сводка по счетам пациентов за март 2024|Пациент|Сумма, ₽|не оплачено: 3,600.00|Страница 1 из 1" \
    "" \
    --dataset "счета=select * from Счета order by Услуга, Номер" --variable "Период=март 2024"
case_ billing-id.fr3 billing.mdb \
    "REKAP TAGIHAN PASIEN|Klinik Pratama Sehat Sentosa – periode Maret 2024|Nama Pasien|Jumlah (Rp)|Subtotal BELUM LUNAS:|3.600,00|Subtotal LUNAS:|5.690,00" \
    "Shape1: 设置 Curve=\"2\" 没有效果" \
    --dataset "Tagihan=select Номер as NoTagihan, Дата as Tanggal, Пациент as Pasien, Услуга as Layanan, Сумма as Jumlah, IIf(Оплачено, 'LUNAS', 'BELUM LUNAS') as Status from Счета order by IIf(Оплачено, 'LUNAS', 'BELUM LUNAS'), Номер" \
    --variable "NamaKlinik=Klinik Pratama Sehat Sentosa" --variable "Periode=Maret 2024"
case_ ledger-uk.fr3 ledger.mdb \
    "ТОВ «Вектор-Мед»|Головна книга за березень 2024 р.|Зміст операції|Сальдо|Обороти за рахунком 311|Сторінка 1 з 1" \
    "" \
    --dataset "Проводки=select * from Проводки order by Рахунок, Дата, Документ" --variable "Підприємство=ТОВ «Вектор-Мед»" \
    --variable "Період=березень 2024 р."
case_ clinic-zh.fr3 clinic.mdb \
    "城东社区卫生服务中心门诊工作日志|日期: 20|第1页/共3页|第3页/共3页|接诊医生|初步诊断|内科合计 3 人次|外科合计 1 人次" \
    "" \
    --dataset "门诊日志=select * from 门诊登记 order by 科室, 序号" --variable 单位名称=城东社区卫生服务中心 --variable 登记人=张敏
case_ clinic-uk.fr3 clinic.mdb \
    "КНП «Центр первинної медичної допомоги №2»|Журнал амбулаторного прийому|за 04.03.2024|Пацієнт|Сума, грн|Усього пацієнтів: 7|Лікар-реєстратор: ____________ Бондар І. В." \
    "" \
    --dataset "Прийом=select 姓名 as Пацієнт, 年龄 as Вік, 科室 as Відділення, 诊断 as Діагноз, 费用 as Сума from 门诊登记 order by 序号" \
    --variable "ДатаПрийому=04.03.2024" --variable "Реєстратор=Бондар І. В."

# A DataField written in GBK whose bytes also read as UTF-8 (摘要 is D5 AA D2 AA, "ժҪ" in UTF-8)
# is taken as UTF-8 and names no field. Pinned until values read as either are told apart.
(cd "$work" && "$exe" --db ledger.mdb --report ledger-zh.fr3 --dataset "凭证=select * from 凭证明细 order by 科目编码, 日期, 凭证号" \
    --variable 核算单位=城东社区卫生服务中心 --variable 会计期间=2024年3月 --pdf ledger-zh.pdf) >"$work/out" 2>"$work/err"
got=$?
[ "$got" = 1 ] && [ "$(cat "$work/err")" = 'Memo14: 字段不存在: 凭证."ժҪ"' ] ||
    fail "ledger-zh.fr3 changed: exit $got, $(head -3 "$work/err") (if it now prints, move it into the table)"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo ok
