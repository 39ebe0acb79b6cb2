/*
 * Turns the designer's command line into an Arguments value and holds the usage text. Options are
 * collected first, then the free argument, then each name=text pair is split and appended to its
 * list. An empty return means success, including a request for help, so a caller has to look at
 * the help flag as well.
 */
#include "Arguments.h"

#include <QCommandLineParser>

namespace mzsf::designer {

// Fields are filled in as parsing goes on, so after an error message the target may already hold
// the file and some of the pairs. A file that is not given leaves the default name in place.
QString parseArguments(const QStringList &arguments, Arguments &into)
{
    QCommandLineParser p;
    // Lets -dataset be read like --dataset. In the parser's default mode a single dash starts a
    // run of one-letter options, so -dataset would be taken as -d, -a, -t and so on.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addOption({QStringLiteral("dataset"), QString(), QStringLiteral("name=sql")});
    p.addOption({QStringLiteral("variable"), QString(), QStringLiteral("name=value")});
    p.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    // QCommandLineParser takes the first entry as the program's name and skips it. The arguments
    // come without one, so a name goes in front; otherwise the first real argument would be lost.
    if (!p.parse(QStringList{QStringLiteral("mzsf-designer")} + arguments))
        return p.errorText();
    if (p.isSet(QStringLiteral("help"))) {
        into.help = true;
        return {};
    }
    const QStringList free = p.positionalArguments();
    if (free.size() > 1)
        return QStringLiteral("多余的参数: %1").arg(free.mid(1).join(u' '));
    if (!free.isEmpty())
        into.file = free.first();
    // NAME=TEXT, each name once.
    for (const auto &[option, list] : {std::pair{"dataset", &into.datasets}, std::pair{"variable", &into.variables}}) {
        const QString opt = QString::fromLatin1(option);
        for (const QString &v : p.values(opt)) {
            // Names are compared without regard to case, so Total=1 followed by TOTAL=2 is refused
            // as given twice. The two lists are checked apart: a dataset and a variable may share
            // a name.
            reporting::NamedText n;
            if (!reporting::splitNamedText(v, n))
                return QStringLiteral("--%1 要 名称=%2: %3")
                    .arg(opt, opt == u"dataset" ? QStringLiteral("SQL") : QStringLiteral("值"), v);
            for (const reporting::NamedText &have : std::as_const(*list))
                if (have.name.compare(n.name, Qt::CaseInsensitive) == 0)
                    return QStringLiteral("--%1 %2 给了两次").arg(opt, n.name);
            *list << n;
        }
    }
    return {};
}

QString usage()
{
    return QStringLiteral("用法: mzsf-designer [--dataset 名称=SQL ...] [--variable 名称=值 ...] [文件]\n"
                          "Usage: mzsf-designer [--dataset NAME=SQL ...] [--variable NAME=VALUE ...] [FILE]\n"
                          "编辑报表定义 (默认是当前文件夹的 123.fr3)，数据取自当前文件夹的 mzsf.mdb。\n"
                          "Edits a report definition (123.fr3 in the current folder by default) with the data\n"
                          "of the mzsf.mdb in the current folder.\n"
                          "  --dataset 名称=SQL   数据集“名称”取这条语句在 mzsf.mdb 上的行: 数据窗口列出它的字段,\n"
                          "                       预览用它的行 (frxDBDataset1 不给时是统计结果) / the dataset NAME\n"
                          "                       gets the rows of SQL over mzsf.mdb: the data tree lists its\n"
                          "                       fields, the preview prints its rows\n"
                          "  --variable 名称=值   预览时把报表变量 (或对话框控件) 设为这段文字 / the preview sets\n"
                          "                       the report variable (or dialog control) NAME to the text VALUE\n"
                          "两者都不写进报表定义 / neither is saved in the definition.\n");
}

} // namespace mzsf::designer
