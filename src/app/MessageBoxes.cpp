#include "MessageBoxes.h"

#include <QMessageBox>

namespace sqlext {

void TStandardMessageBoxes::showError(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

void TStandardMessageBoxes::showInformation(QWidget *parent, const QString &caption,
                                            const QString &text)
{
    QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

} // namespace sqlext
