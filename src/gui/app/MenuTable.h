#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;
struct AppContext;

/**
 * What a menu entry may use of the main window: the context, the window its modal dialogs belong to,
 * and the workspace for child windows.
 */
struct MenuHost
{
    /** How many windows of one kind a menu item may have open as children at once. */
    enum class Instances { One, Many };

    AppContext& ctx;
    QWidget* dialogParent;
    /**
     * Shows `window` maximised as a child of the main window, which takes ownership. With Instances::One
     * the menu item that opened it stays disabled until the child has closed.
     */
    std::function<void(QWidget* window, Instances instances)> openChild;
};

/**
 * One item of the main menu: its menu, caption, handler (the object name of its action), the right that
 * shows or hides it (empty: always visible) and what it does when chosen. A separator has no caption;
 * an item without `open` is a command of the main window itself, the slot named by its handler.
 */
struct MenuEntry
{
    QString menu;
    QString caption;
    QString handler;
    QString right;
    std::function<void(MenuHost&)> open;
};

namespace MenuTable {

/** Top-level menu captions in menu order ("【退出系统】" is an item of its own, without a submenu). */
const QList<QString>& menus();
/** Every item of every menu in order, separators included. */
const QList<MenuEntry>& entries();

} // namespace MenuTable
