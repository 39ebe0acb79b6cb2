// A second baseline of the start-up benchmark: a Qt window of Form1's size that shows what
// Form1 shows, an empty table and two buttons with their Chinese captions, in plain widgets
// and the toolkit's default font.
#include <QApplication>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Table"));
    window.setGeometry(172, 114, 536, 348);
    QStandardItemModel model(0, 0);
    auto *table = new QTableView(&window);
    table->setModel(&model);
    table->setGeometry(96, 176, 320, 120);
    auto *totals = new QPushButton(QStringLiteral("统计"), &window);
    totals->setGeometry(360, 40, 75, 25);
    auto *print = new QPushButton(QStringLiteral("打印"), &window);
    print->setGeometry(360, 80, 75, 25);
    window.show();
    return app.exec();
}
