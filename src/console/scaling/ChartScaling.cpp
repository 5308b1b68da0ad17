#include "console/scaling/ChartScaling.h"

#include "platform/text/Convert.h"

namespace console {

namespace {

// Points the horizontal window shows, less one.
constexpr double kWindowSpan = 199.0;
// Room left between a bound and the value that set it.
constexpr double kMargin = 1.0;
// How far a bound may lie beyond the recent values before a rescan pulls it in.
constexpr double kSlack = 3.0;

// The slot before pos, as a byte: 255 when pos is 0.
std::uint8_t SlotBefore(std::int32_t pos) { return static_cast<std::uint8_t>(pos - 1); }

// Sets the horizontal axis to 0 .. maximum (maximum >= 0). The minimum goes first, which lets
// the new maximum in even when the operator has moved the view beyond it; only when the view
// has been panned so far that its maximum lies below 0, and a minimum of 0 would be refused,
// the maximum goes first.
void ShowFromZero(ScalingAxis& bottom, double maximum) {
  if (bottom.Maximum() >= 0.0) {
    bottom.SetMinimum(0.0);
    bottom.SetMaximum(maximum);
  } else {
    bottom.SetMaximum(maximum);
    bottom.SetMinimum(0.0);
  }
}

}  // namespace

ScalingTexts ChartScaling::Series1AfterAdd(double v, std::int64_t pointCount, double maxX, ScalingAxes& axes,
                                           std::string_view decimalSeparator) {
  // From the 201st point on, show exactly the latest 200.
  if (pointCount > 199) {
    ScalingAxis& bottom = axes.BottomAxis();
    bottom.SetAutomatic(false);
    ShowFromZero(bottom, maxX);
    bottom.SetMinimum(bottom.Maximum() - kWindowSpan);
  }

  RecentMax = v;
  RecentMin = v;

  ScalingAxis& left = axes.LeftAxis();
  // Grow at once around a value outside the range.
  if (v > left.Maximum()) {
    left.SetMaximum(v + kMargin);
    MaxCountdown = SlotBefore(RecentPos);
  }
  if (v < left.Minimum()) {
    left.SetMinimum(v - kMargin);
    MinCountdown = SlotBefore(RecentPos);
  }

  // Rescan the new value and the ring; pull in a bound that lies well beyond them. Ties keep
  // the value found first, so the new value wins over the ring and a lower slot over a higher.
  if (MinCountdown == 0 || MaxCountdown == 0) {
    left.SetAutomatic(false);
    for (int i = 0; i < kRingSize; ++i) {
      if (RecentValues[i] > RecentMax) {
        RecentMax = RecentValues[i];
        MaxCountdown = static_cast<std::uint8_t>(i);
      }
      if (RecentValues[i] < RecentMin) {
        RecentMin = RecentValues[i];
        MinCountdown = static_cast<std::uint8_t>(i);
      }
    }
    if (left.Maximum() - RecentMax > kSlack) left.SetMaximum(RecentMax + kMargin);
    if (RecentMin - left.Minimum() > kSlack) left.SetMinimum(RecentMin - kMargin);
  }

  // The third point lifts the minimum off the zeros of the unwritten slots.
  if (pointCount == 2) left.SetMinimum(v);

  ScalingTexts texts;
  texts.Edit2 =
      std::to_string(static_cast<unsigned>(MaxCountdown)) + "," + std::to_string(static_cast<unsigned>(MinCountdown));
  texts.Edit1 = platform::FormatFloat00(left.Maximum(), decimalSeparator) + "," +
                platform::FormatFloat00(left.Minimum(), decimalSeparator);

  if (MaxCountdown > 0) --MaxCountdown;
  if (MinCountdown > 0) --MinCountdown;

  RecentValues[RecentPos] = v;
  RecentPos = RecentPos + 1 > kRingSize - 1 ? 0 : RecentPos + 1;
  return texts;
}

void ChartScaling::Clear() {
  RecentValues.fill(0.0);
  RecentPos = 0;
  MaxCountdown = 0;
  MinCountdown = 0;
}

void ResetBottomAxis(ScalingAxis& bottom) { ShowFromZero(bottom, kWindowSpan); }

}  // namespace console
