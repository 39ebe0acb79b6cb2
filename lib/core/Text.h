#pragma once

#include <QByteArray>
#include <QString>

namespace mzsf {

// Decodes 8-bit text of a Windows code page (936 for simplified Chinese, 1252, ...).
// Unknown code pages fall back to Latin-1; undecodable bytes become U+FFFD.
QString decodeCodePage(const QByteArray &bytes, int codePage);
QByteArray encodeCodePage(const QString &text, int codePage);

bool isValidUtf8(const QByteArray &bytes);

// Decodes a file's text: UTF-8 (with or without a byte-order mark) when it is valid UTF-8,
// otherwise GB18030, the superset of code page 936.
QString decodeUtf8OrGb18030(const QByteArray &bytes);

} // namespace mzsf
