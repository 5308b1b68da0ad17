#include "platform/ui/Fonts.h"

#include <QFont>
#include <QStringList>

namespace platform::ui {

void RegisterFontSubstitutes() {
  // Families are tried in order; one that is not installed is skipped.
  const QStringList cjk = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                           QStringLiteral("AR PL UMing CN")};
  QStringList sans = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
  sans += cjk;
  QFont::insertSubstitutions(QStringLiteral("宋体"), cjk);
  QFont::insertSubstitutions(QStringLiteral("SimSun"), cjk);
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
  QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
}

}  // namespace platform::ui
