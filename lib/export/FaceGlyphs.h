#pragma once

// The glyphs of an installed face, found by the PostScript name a PDF file gives the font
// (without a subset tag), through fontconfig, the same way Qt found the face to draw with.

#include <QByteArray>

#include <memory>

namespace mzsf::exporting {

class FaceGlyphs {
public:
    explicit FaceGlyphs(const QByteArray &postscriptName);
    ~FaceGlyphs();
    FaceGlyphs(const FaceGlyphs &) = delete;
    FaceGlyphs &operator=(const FaceGlyphs &) = delete;

    // False when no installed face has that name or it cannot be read.
    bool isOpen() const { return m_face != nullptr; }
    // The glyph `c` draws with; 0 (the missing glyph) when the face has none for it.
    unsigned glyph(char32_t c) const;

private:
    struct Face;
    std::unique_ptr<Face> m_face;
};

} // namespace mzsf::exporting
