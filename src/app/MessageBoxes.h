#pragma once

#include <QString>

class QWidget;

namespace sqlext {

// The window's modal boxes, behind an interface so that tests can watch them.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    // The standard error box: the application title, the stop icon and one OK button.
    virtual void showError(QWidget *parent, const QString &title, const QString &text) = 0;
    // An information message: the information icon and one OK button.
    virtual void showInformation(QWidget *parent, const QString &caption, const QString &text) = 0;
};

// Modal QMessageBox boxes.
class StandardMessageBoxes final : public MessageBoxes
{
public:
    void showError(QWidget *parent, const QString &title, const QString &text) override;
    void showInformation(QWidget *parent, const QString &caption, const QString &text) override;
};

} // namespace sqlext
