// The main window for the assistive-technology test: on the fake network, with this computer's
// typical facts and one camera shown, so that nothing is sent. Prints "ready" once the window
// is shown and quits by itself after `seconds` (the test ends it sooner).
// Usage: tessaly_accessible_window en|zh [seconds]
#include "tests/gui_support/list_rows.h"
#include "tests/support/fake_network.h"
#include "ui/setup_dlg.h"

#include <QApplication>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    using namespace tessaly;
    const Language language = argc > 1 && std::strcmp(argv[1], "zh") == 0 ? Language::Chinese : Language::English;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    QApplication app(argc, argv);

    const std::shared_ptr<test::FakeNetwork> network = test::TypicalNetwork();
    CameraInfo camera {};
    std::strcpy(camera.sn, "SN-A11Y");
    std::strcpy(camera.ip, "192.168.1.77");
    std::strcpy(camera.netmask, "255.255.255.0");
    std::strcpy(camera.gw, "192.168.1.1");
    std::strcpy(camera.intf, "eth0");
    std::strcpy(camera.name, "Gate");
    camera.typeId = 5; // known: no type query
    network->SetSearchAnswer({ camera });

    CSetupDlg dialog(QString(), language, network);
    QObject::connect(&dialog, &CSetupDlg::searchFinished, &dialog, [&dialog] {
        if (test::ListRow row = test::ListRowAt(dialog.m_cameraList, 0))
            row->setSelected(true);
        std::printf("ready\n");
        std::fflush(stdout);
    });
    dialog.OnInitDialog();
    dialog.show();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
