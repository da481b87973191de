#include "core/data/PlateText.h"

#include <algorithm>

namespace PlateText {

bool hasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

} // namespace PlateText
