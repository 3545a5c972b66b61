// The floor the program's start-up is held against: a bare Qt window of the main window's size with a
// column of 13 push buttons, and nothing else.
#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(380, 524);
    auto *layout = new QVBoxLayout(&window);
    for (int i = 0; i < 13; ++i)
        layout->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i + 1), &window));
    window.show();
    return app.exec();
}
