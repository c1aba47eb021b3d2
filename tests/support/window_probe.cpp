// The program in a process of its own, driven through standard input: the program's own start-up
// (run_program: the window, the start-up task with its prompt, the prepared picture) plus a
// control channel on standard input, added to the window just before the event loop runs.
//
// Commands, one a line; every command is answered with the line "ok <command>" once its
// handler has returned:
//   choose <label>   shows the entry with that label and reports the choice, as a user would
//   stop             clicks Stop Mirroring
//   refresh          clicks the refresh button
//   options          prints "option <label>" for each entry of the drop-down
//   console          prints "console <line>" for each console line, without its time
//   status           prints "status <text>" with the status word
//   focus            prints "focus <name>": the object name of the widget with the keyboard
//                    focus (its class name when it has none), or "focus none"
//   window           prints "window <w>x<h> <ltr|rtl> style <name> sheet <empty|set>": the
//                    window's size, layout direction, widget style and application style sheet
//   close            closes the window; the process then ends as the program does
// End of input closes the window too.
#include "app/program.h"
#include "common/stdout_lines.h"
#include "ui/audio_monitor_gui.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QTextBlock>
#include <QWidget>

#include <memory>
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
    } else if (command == "focus") {
        const QWidget* focus = QApplication::focusWidget();
        const QString name = !focus ? QStringLiteral("none")
                             : focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                                             : focus->objectName();
        print_line("focus " + name.toStdString());
    } else if (command == "window") {
        print_line("window " + std::to_string(window.root->width()) + "x" + std::to_string(window.root->height()) +
                   (window.root->layoutDirection() == Qt::RightToLeft ? " rtl" : " ltr") + " style " +
                   QApplication::style()->name().toStdString() + " sheet " +
                   (qApp->styleSheet().isEmpty() ? "empty" : "set"));
    } else if (command == "close") {
        window.root->close();
    } else {
        print_line("unknown command " + command);
    }
    print_line("ok " + line);
}

// Reads commands from standard input while the event loop runs. Lives as long as the process.
void add_control_channel(AudioMonitorGUI& window) {
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, window.root);
    auto pending = std::make_shared<std::string>();
    QObject::connect(input, &QSocketNotifier::activated, window.root, [&window, input, pending] {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input->setEnabled(false);
            window.root->close();
            return;
        }
        pending->append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending->find('\n')) != std::string::npos;) {
            const std::string line = pending->substr(0, end);
            pending->erase(0, end + 1);
            run_command(window, line);
        }
    });
    print_line("ready");
}

}  // namespace

int main() { brevanta::run_program(add_control_channel); }
