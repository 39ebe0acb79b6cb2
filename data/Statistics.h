#pragma once

#include <QString>

namespace mzsf::data {

// The one statement the program sends: the total of 单项累计 for each 项目类型. The engine
// names the unnamed sum "Expr1001", which the report relies on.
inline QString statisticsStatement()
{
    return QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型");
}

} // namespace mzsf::data
