// The baseline of the start-up benchmark: the least a Qt program does to put a window of
// Form1's size on the screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setGeometry(172, 114, 536, 348);
    window.show();
    return app.exec();
}
