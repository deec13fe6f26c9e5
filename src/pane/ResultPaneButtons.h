#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QPushButton;

namespace sqlext {

class ResultPane;

// Writes the text as UTF-8 into a temporary file beside `fileName` and renames it over the
// target only when every byte is written, so a failure leaves no half-written file. With a
// finalLineBreak, a text whose last line has no break gets that one.
// Returns the failure's message, or nothing on success.
std::optional<QString> saveTextFile(std::string_view text, const QString &fileName,
                                    std::string_view finalLineBreak = {});

// The row of buttons beside a result pane: "复制全部" puts the whole text on the clipboard,
// "保存..." asks for a file name and saves the text there. Both are off while the pane is empty.
class ResultPaneButtons : public QWidget
{
    Q_OBJECT

public:
    // Returns the chosen file name, or an empty one when the user cancels.
    using FileNameAsker = std::function<QString(QWidget *parent)>;
    using ErrorReporter = std::function<void(QWidget *parent, const QString &message)>;

    explicit ResultPaneButtons(QWidget *parent = nullptr);

    void setPane(ResultPane *pane);
    ResultPane *pane() const { return m_pane; }
    // For tests and for windows with their own dialogs; the defaults are QFileDialog and a
    // critical message box under the application's name.
    void setFileNameAsker(FileNameAsker asker);
    void setErrorReporter(ErrorReporter reporter);
    // The file name the save dialog proposes (without folder), e.g. "<table>.sql".
    void setSuggestedName(std::function<QString()> name);
    // Where the save dialog opens: the folder of the last save (of any pane) and the
    // suggested name.
    QString proposedPath() const;
    // The break a saved file's last line ends with ("\n" unless set); the lines before it
    // end as the pane's text does.
    void setLineBreak(std::string_view lineBreak) { m_lineBreak = lineBreak; }

    QPushButton *copyAllButton() const { return m_copyAll; }
    QPushButton *saveButton() const { return m_save; }

    void copyAll();
    // True when the text was written.
    bool save();

signals:
    void saved(const QString &fileName);
    void copied(std::size_t lines);

private:
    void updateEnabled();

    ResultPane *m_pane = nullptr;
    QPushButton *m_copyAll = nullptr;
    QPushButton *m_save = nullptr;
    FileNameAsker m_askFileName;
    std::function<QString()> m_suggestedName;
    ErrorReporter m_reportError;
    std::string m_lineBreak = "\n";
    QMetaObject::Connection m_textChanged;
};

// Puts a button row above `pane` in its parent's box layout and ties it to the pane; for
// windows that do not place the row in their form.
ResultPaneButtons *addResultPaneButtons(ResultPane *pane);

} // namespace sqlext
