// Keys pressed in a window test the way the system delivers them.
#pragma once

#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWindow>

#include <stdexcept>

// Presses a key into the window that has the keyboard, which hands it to an
// open popup (a list, a menu) before the focus widget.
inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {}) {
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        throw std::runtime_error("no window has the keyboard");
    QTest::sendKeyEvent(QTest::Click, window, key, text, modifiers);
}

// Types text key by key as PressKey does.
inline void PressKeys(const QString& text) {
    for (const QChar ch : text)
        PressKey(Qt::Key_unknown, Qt::NoModifier, QString(ch));
}
