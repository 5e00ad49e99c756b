#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

namespace lumitra {
class Browser;
}

namespace lumitra::ui {

// The history and cache cleaner. Never shown: a search presses its button in code before it
// loads its first page.
class Tdelform : public QWidget
{
    Q_OBJECT
public:
    // `browser` gives the embedded browser it cleans (made when first needed).
    explicit Tdelform(std::function<Browser *()> browser, QWidget *parent = nullptr);

    // Empties the embedded browser's visited links, back/forward list and page cache; runs to
    // completion, shows nothing and lets no error out.
    void N3Click();

    QToolButton *SpeedButton4 = nullptr;

private:
    std::function<Browser *()> m_browser;
};

} // namespace lumitra::ui
