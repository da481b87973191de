#pragma once

#include "core/data/Settings.h"
#include "core/platform/Prompter.h"

class QWidget;

/** Message boxes and choosers of Qt Widgets, parented to the active window. */
class QtPrompter final : public Prompter
{
public:
    /** The title of a box asked without one: the program's caption ([Application] Caption). */
    void setCaption(const QString& caption) { m_caption = caption; }

    void information(const QString& text, const QString& title) override;
    void warning(const QString& text, const QString& title) override;
    void error(const QString& text, const QString& title) override;
    bool confirm(const QString& text, const QString& title) override;
    bool askYesNo(const QString& text, const QString& title) override;
    std::optional<bool> askYesNoCancel(const QString& text, const QString& title) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    std::optional<QString> inputPassword(const QString& caption, const QString& prompt) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& start) override;
    std::optional<QString> chooseOpenFile(const QString& title, const QString& start,
                                          const QString& filter) override;
    std::optional<QString> chooseSaveFile(const QString& title, const QString& start,
                                          const QString& filter) override;
    std::optional<std::pair<QString, int>> chooseSaveFileAndFilter(const QString& title, const QString& start,
                                                                   const QString& filter) override;
    std::optional<QColor> chooseColor(const QColor& initial) override;

private:
    QString titleOr(const QString& title) const { return title.isEmpty() ? m_caption : title; }

    QString m_caption = Option::DefaultCaption;
};
