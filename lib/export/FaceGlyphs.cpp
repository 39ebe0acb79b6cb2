/*
 * Looks up an installed font by its PostScript name with fontconfig and opens its file with
 * FreeType, to tell which glyph a character maps to. The constructor does all the work; when any
 * step fails it leaves m_face null, and glyph then answers 0 for every character.
 */
#include "export/FaceGlyphs.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace mzsf::exporting {

struct FaceGlyphs::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face()
    {
        // The face goes first, because closing the library destroys the faces that belong to it.
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

FaceGlyphs::FaceGlyphs(const QByteArray &postscriptName)
{
    if (postscriptName.isEmpty())
        return;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(postscriptName.constData()));
    FcObjectSet *wanted = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet *found = FcFontList(nullptr, pattern, wanted);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
    QByteArray file;
    int index = 0;
    if (found && found->nfont > 0) {
        FcChar8 *path = nullptr;
        // The path belongs to the font set, so it is copied before the set is destroyed.
        if (FcPatternGetString(found->fonts[0], FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char *>(path);
        FcPatternGetInteger(found->fonts[0], FC_INDEX, 0, &index);
    }
    if (found)
        FcFontSetDestroy(found);
    if (file.isEmpty())
        return;
    auto f = std::make_unique<Face>();
    // The steps run in order and stop at the first failure; f then releases whatever was already
    // opened.
    if (FT_Init_FreeType(&f->library) != 0 || FT_New_Face(f->library, file.constData(), index, &f->face) != 0 ||
        FT_Select_Charmap(f->face, FT_ENCODING_UNICODE) != 0)
        return;
    m_face = std::move(f);
}

// Defined here because the unique_ptr needs the complete Face to delete it.
FaceGlyphs::~FaceGlyphs() = default;

unsigned FaceGlyphs::glyph(char32_t c) const
{
    return m_face ? FT_Get_Char_Index(m_face->face, FT_ULong(c)) : 0;
}

} // namespace mzsf::exporting
