#pragma once

// mzsf-designer's command line: the file to open and the rows and values to design it with.

#include "reporting/ReportBindings.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mzsf::designer {

struct Arguments {
    QString file = QStringLiteral("123.fr3");
    QList<reporting::NamedText> datasets;  // --dataset NAME=SQL
    QList<reporting::NamedText> variables; // --variable NAME=VALUE
    bool help = false;
};

// The arguments after the program's name; an empty text when they are good, else what is wrong.
QString parseArguments(const QStringList &arguments, Arguments &into);

// The usage, in Chinese and English.
QString usage();

} // namespace mzsf::designer
