#include "MessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace sqlext {

namespace {

// A box no narrower than its own title (which the window manager would otherwise cut), with
// room for the title bar's icon and buttons.
void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    const int titleWidth =
        QFontMetrics(QApplication::font("QWorkspaceTitleBar")).horizontalAdvance(title) + 160;
    if (auto *layout = qobject_cast<QGridLayout *>(box.layout()))
        layout->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                        layout->rowCount(), 0, 1, layout->columnCount());
    box.exec();
}

} // namespace

void StandardMessageBoxes::showError(QWidget *parent, const QString &title, const QString &text)
{
    showBox(parent, QMessageBox::Critical, title, text);
}

void StandardMessageBoxes::showInformation(QWidget *parent, const QString &caption,
                                           const QString &text)
{
    showBox(parent, QMessageBox::Information, caption, text);
}

} // namespace sqlext
