#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace mzsf {

// The code page of 8-bit texts that programs on the clinic's systems (simplified Chinese
// Windows) write: 936.
int ansiCodePage();

// Decodes 8-bit text of a Windows code page (936 for simplified Chinese, 1252, ...).
// Unknown code pages fall back to Latin-1; undecodable bytes become U+FFFD.
QString decodeCodePage(const QByteArray &bytes, int codePage);
QByteArray encodeCodePage(const QString &text, int codePage);

bool isValidUtf8(const QByteArray &bytes);

// Decodes a file's text: UTF-8 (with or without a byte-order mark) when it is valid UTF-8,
// otherwise GB18030, the superset of code page 936.
QString decodeUtf8OrGb18030(const QByteArray &bytes);

// Text of unknown encoding kept byte for byte: ASCII as itself, each byte from 0x80 as one
// character of a private range. Pieces of it are decoded on their own (TextStandIns), and
// what is left as it was turns back into the very bytes it was.
QString bytesAsText(QByteArrayView bytes);
// The stand-ins back to their bytes; other characters as UTF-8.
QByteArray textAsBytes(QStringView text);

// Decodes pieces of bytesAsText text (a setting's value) one at a time: as UTF-8 where the
// piece's bytes are valid UTF-8, else in the ANSI code page. Characters that are not
// stand-ins (from character references) stay as they are.
class TextStandIns {
public:
    TextStandIns();
    static bool has(QStringView text);
    QString decode(QStringView text);

private:
    QStringDecoder m_ansi;
};

} // namespace mzsf
