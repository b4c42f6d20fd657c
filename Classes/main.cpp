#include "AppDelegate.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppDelegate::configureApplication();
    AppDelegate delegate;
    delegate.window()->show();
    // "Finished launching": once the event loop runs and the window is up.
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
