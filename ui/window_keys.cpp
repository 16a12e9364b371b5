#include "ui/window_keys.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>

namespace tessaly {

namespace {

// Before a key becomes a shortcut, the focused control is asked whether it wants the key for
// itself (the shortcut-override event). For the dialog's own shortcuts this filter answers no
// on the control's behalf, so the shortcut runs.
class DialogShortcutsFirst : public QObject
{
public:
    explicit DialogShortcutsFirst(QDialog& dialog)
        : QObject(&dialog)
        , m_dialog(dialog)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget == &m_dialog || !m_dialog.isAncestorOf(widget))
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QAction* action : m_dialog.actions()) {
            if (action->isEnabled() && action->shortcutContext() != Qt::WidgetShortcut
                && action->shortcuts().contains(pressed)) {
                event->ignore();
                return true;
            }
        }
        return false;
    }

private:
    QDialog& m_dialog;
};

} // namespace

void InstallWindowKeys(QDialog& dialog)
{
    auto* close = new QAction(&dialog);
    close->setObjectName(QStringLiteral("closeWindowAction"));
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, &dialog, [&dialog] { dialog.reject(); });
    dialog.addAction(close);
    // The application's filter sees the event before the control does, whichever control of the
    // dialog has the focus, also one made after this call.
    qApp->installEventFilter(new DialogShortcutsFirst(dialog));
}

} // namespace tessaly
