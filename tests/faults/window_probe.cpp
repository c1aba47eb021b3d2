// The program's window in a process of its own, driven through standard input. main() builds
// it the way src/app/main.cpp does (audio library started early, one QWidget, the window, the
// status, show, event loop, _exit) and leaves out only the start-up task, which would end
// other copies of the program on the machine.
//
// Commands, one a line; every command is answered with the line "ok <command>" once its
// handler has returned:
//   choose <label>   shows the entry with that label and reports the choice, as a user would
//   stop             clicks Stop Mirroring
//   refresh          clicks the refresh button
//   options          prints "option <label>" for each entry of the drop-down
//   console          prints "console <line>" for each console line, without its time
//   status           prints "status <text>" with the status word
//   close            closes the window; the process then ends as the program does
// End of input closes the window too.
#include "audio/portaudio_library.h"
#include "common/console.h"
#include "common/stdout_lines.h"
#include "ui/audio_monitor_gui.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextBlock>
#include <QWidget>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using brevanta::AudioMonitorGUI;
using brevanta::print_line;

void run_command(AudioMonitorGUI& window, const std::string& line) {
    const std::string command = line.substr(0, line.find(' '));
    const std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : std::string();
    if (command == "choose") {
        const int i = window.output_channel_dropdown->findText(QString::fromStdString(argument));
        if (i < 0) {
            print_line("no entry " + argument);
        } else {
            window.output_channel_dropdown->setCurrentIndex(i);
            emit window.output_channel_dropdown->activated(i);
        }
    } else if (command == "stop") {
        window.stop_button->click();
    } else if (command == "refresh") {
        window.refresh_button->click();
    } else if (command == "options") {
        for (int i = 0; i < window.output_channel_dropdown->count(); ++i)
            print_line("option " + window.output_channel_dropdown->itemText(i).toStdString());
    } else if (command == "console") {
        for (QTextBlock b = window.console->document()->begin(); b.isValid(); b = b.next()) {
            if (!b.text().isEmpty()) print_line("console " + b.text().mid(11).toStdString());
        }
    } else if (command == "status") {
        print_line("status " + window.status_label->text().toStdString());
    } else if (command == "close") {
        window.root->close();
    } else {
        print_line("unknown command " + command);
    }
    print_line("ok " + line);
}

}  // namespace

int main(int argc, char** argv) {
    brevanta::start_portaudio();

    QApplication app(argc, argv);
    QWidget root;
    AudioMonitorGUI window(&root);

    window.update_status(brevanta::status::kInitializing, brevanta::colors::kSky);
    root.show();

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &root, [&] {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            root.close();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        // The window lets queued events run while a handler is busy: no second command inside it.
        input.setEnabled(false);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            run_command(window, line);
        }
        input.setEnabled(true);
    });
    print_line("ready");
    const int rc = app.exec();

    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}
