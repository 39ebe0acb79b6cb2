// Build tool: writes the program icon's pictures as pixel arrays for ProgramIcon.cpp.
//   mzsf_iconpixels OUT.cpp SIZE=PICTURE.png ...
// Each picture must be a square of its size.
#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mzsf_iconpixels OUT.cpp SIZE=PICTURE.png ...\n");
        return 2;
    }
    QByteArray text = "// Written by mzsf_iconpixels from the program's icon pictures; do not edit.\n"
                      "#include \"ui/ProgramIcon.h\"\n\nnamespace mzsf {\n\nnamespace {\n";
    QByteArray table;
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg = argv[i];
        const qsizetype eq = arg.indexOf('=');
        const int size = eq > 0 ? arg.left(eq).toInt() : 0;
        const QString path = QFile::decodeName(arg.mid(eq + 1));
        QImage image(path);
        if (size <= 0 || image.isNull() || image.size() != QSize(size, size)) {
            std::fprintf(stderr, "mzsf_iconpixels: %s is not a readable %d x %d picture\n", qPrintable(path), size,
                         size);
            return 1;
        }
        image = image.convertToFormat(QImage::Format_ARGB32);
        text += "\nconst quint32 kPixels" + QByteArray::number(size) + "[] = {";
        for (int y = 0; y < size; ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < size; ++x)
                text += ((y * size + x) % 8 ? " 0x" : "\n    0x") +
                        QByteArray::number(line[x], 16).rightJustified(8, '0') + ',';
        }
        text += "\n};\n";
        table += "    {" + QByteArray::number(size) + ", kPixels" + QByteArray::number(size) + "},\n";
    }
    text += "\n} // namespace\n\nextern const ProgramIconPicture kProgramIconPictures[] = {\n" + table +
            "};\nextern const int kProgramIconPictureCount = " + QByteArray::number(argc - 2) +
            ";\n\n} // namespace mzsf\n";
    QFile out(QFile::decodeName(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.flush()) {
        std::fprintf(stderr, "mzsf_iconpixels: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
