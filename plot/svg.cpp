/*
 * Builds the SVG chart as one string in memory and then writes it out in a single piece.
 * outputAxisOf first samples the curves to fix one output axis for the three panels; Document then
 * samples them again to draw them, appending to a shared string as it goes. While drawing, it
 * notes whether a curve left the axis or was not a number, and the legend, which comes last,
 * explains only what occurred. Values are handled in levels (the model's value times 255) and
 * turned into coordinates just before they are written.
 */
#include "plot/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/output.h"

namespace tint {

namespace {

constexpr double kLevels = 255.0;       // the axes are in levels of an 8-bit sample
constexpr double kLowest = -2.0 * 255;  // the output axis reaches at most this far down
constexpr double kHighest = 3.0 * 255;  // and this far up
constexpr double kMargin = 0.04;        // the output axis's room beyond the values, a share of their span
// Half the stroke width of 2 that curve() uses, so a line running along the edge keeps its full
// thickness inside the clip rectangle.
constexpr double kInside = 1.0;         // how far inside the plot area's edge a line beyond the axis runs
constexpr int kInputs = 256;            // the inputs 0..255 a curve is taken at
constexpr double kInputTick = 50.0;     // the input axis's ticks: 0, 50, ..., 250

const char* const kChannelNames[kChannelCount] = {"red", "green", "blue"};
const char* const kPanelTitles[kChannelCount] = {"Red output", "Green output", "Blue output"};
const char* const kLineColours[kChannelCount] = {"#d42a2a", "#1f9a1f", "#2a4ad4"};
const char* const kFont = "font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\"";

// A coordinate or a value with two digits after the point.
std::string number(double v) {
  char text[64];
  // to_chars ignores the locale, so the point stays a point. The error code is not looked at: v
  // must fit in 64 characters, which coordinates on the drawing do. curve() therefore replaces the
  // y of a value beyond the axis before it calls this.
  return std::string(text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2).ptr);
}

// A whole number of levels, for a tick label.
std::string whole(double v) { return std::to_string(static_cast<long long>(std::lround(v))); }

// A curve's value in levels at input i (0..255).
double levelsAt(const CoefficientTable& table, int channel, int input, int i) {
  // kLevels is a double, so the division is not an integer one: input 255 gives exactly 1.
  // Infinities and values that are not a number pass through the multiplication, and callers must
  // test for them.
  return chartCurve(table, channel, input, i / kLevels) * kLevels;
}

// The left edges are 80, 420 and 760; the last panel ends at 1030, within the width of 1060.
double panelLeft(int channel) { return kSvgPlotLeft + channel * kSvgPanelStep; }

// Good for one document: the parts append to out_ in the order they appear in the SVG, and text()
// gives the string away at the end. It keeps a reference to the table, which must outlive it.
class Document {
 public:
  explicit Document(const CoefficientTable& table) : table_(table), axis_(outputAxisOf(table)) {}

  std::string text() {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(kSvgWidth) +
            "\" height=\"" + std::to_string(kSvgHeight) + "\" viewBox=\"0 0 " + std::to_string(kSvgWidth) + " " +
            std::to_string(kSvgHeight) + "\" " + kFont + " font-size=\"13\">\n";
    out_ += "<title>Colour model: each output channel against each input channel</title>\n";
    out_ += "<desc>The nine single-input curves of a tint colour model, in levels of an 8-bit sample.</desc>\n";
    out_ += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out_ += "<text x=\"" + number(kSvgWidth / 2.0) +
            "\" y=\"32\" text-anchor=\"middle\" font-size=\"19\" font-weight=\"bold\">"
            "Colour model: each output channel against each input channel</text>\n";
    out_ += "<text x=\"" + number(kSvgWidth / 2.0) +
            "\" y=\"56\" text-anchor=\"middle\" fill=\"#444444\">Input and output in levels of an 8-bit sample "
            "(the model&#8217;s 0 to 1 times 255)</text>\n";
    out_ += "<defs>\n";
    // One clip rectangle for each panel, found again by its id: panel() refers to "plot-red" and
    // so on, so both places must form the name alike.
    for (int ch = 0; ch < kChannelCount; ++ch) {
      out_ += "<clipPath id=\"plot-" + std::string(kChannelNames[ch]) + "\"><rect x=\"" + number(panelLeft(ch)) +
              "\" y=\"" + number(kSvgPlotTop) + "\" width=\"" + number(kSvgPlotSize) + "\" height=\"" +
              number(kSvgPlotSize) + "\"/></clipPath>\n";
    }
    out_ += "</defs>\n";
    // The panels must come before the legend: drawing their curves sets cutOff_ and gaps_, which
    // legend() reads.
    for (int ch = 0; ch < kChannelCount; ++ch) panel(ch);
    legend();
    out_ += "</svg>\n";
    // out_ is a member, so a plain return would copy it. After the move its content is
    // unspecified, so text() is to be called once.
    return std::move(out_);
  }

 private:
  // SVG's y grows downward, so the axis's high end maps to the top edge (90) and its low end to
  // the bottom (360). With curves that stay within 0 to 255 the axis runs from -10.2 to 265.2:
  // level 255 lands at y = 100 and level 0 at y = 350.
  double yOf(double levels) const {
    return kSvgPlotTop + (axis_.high - levels) / (axis_.high - axis_.low) * kSvgPlotSize;
  }

  void panel(int ch) {
    const double left = panelLeft(ch);
    const double top = kSvgPlotTop;
    const double size = kSvgPlotSize;
    const double bottom = top + size;
    out_ += "<g id=\"panel-" + std::string(kChannelNames[ch]) + "\" class=\"panel\">\n";
    out_ += "<text class=\"panel-title\" x=\"" + number(left + size / 2) + "\" y=\"" + number(top - 12) +
            "\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\">" + kPanelTitles[ch] + "</text>\n";
    // The grid and the ticks, then the frame over them.
    out_ += "<g class=\"input-axis\">\n";
    // Each line serves as grid line and tick mark in one, running 5 units past the bottom edge.
    // Input 50 stands 50/255 of 270, or 52.94 units, from the left.
    for (double v = 0; v <= kLevels; v += kInputTick) {
      const double x = left + v / kLevels * size;
      out_ += "<line x1=\"" + number(x) + "\" y1=\"" + number(top) + "\" x2=\"" + number(x) + "\" y2=\"" +
              number(bottom + 5) + "\" stroke=\"#dddddd\"/>\n";
      out_ += "<text class=\"tick\" x=\"" + number(x) + "\" y=\"" + number(bottom + 19) + "\" text-anchor=\"middle\">" +
              whole(v) + "</text>\n";
    }
    out_ += "<text class=\"axis-title\" x=\"" + number(left + size / 2) + "\" y=\"" + number(bottom + 40) +
            "\" text-anchor=\"middle\">input</text>\n";
    out_ += "</g>\n<g class=\"output-axis\">\n";
    // Starts at the first multiple of the step not below the axis's low end: for -10.2 and a step
    // of 50, ceil(-0.204) gives zero, and the ticks are 0, 50, ..., 250. The steps are whole
    // numbers, so the sums stay exact and the test v == 0, which picks the darker line, is
    // reliable.
    for (double v = std::ceil(axis_.low / axis_.step) * axis_.step; v <= axis_.high; v += axis_.step) {
      const double y = yOf(v);
      out_ += "<line x1=\"" + number(left - 5) + "\" y1=\"" + number(y) + "\" x2=\"" + number(left + size) +
              "\" y2=\"" + number(y) + "\" stroke=\"" + (v == 0 ? "#999999" : "#dddddd") + "\"/>\n";
      out_ += "<text class=\"tick\" x=\"" + number(left - 8) + "\" y=\"" + number(y + 4.5) + "\" text-anchor=\"end\">" +
              whole(v) + "</text>\n";
    }
    const std::string middle = number(top + size / 2);
    // Turned about its own anchor point, so x and y still tell where the middle of the text lies.
    out_ += "<text class=\"axis-title\" x=\"" + number(left - 52) + "\" y=\"" + middle +
            "\" text-anchor=\"middle\" transform=\"rotate(-90 " + number(left - 52) + " " + middle + ")\">" +
            kPanelTitles[ch] + "</text>\n";
    out_ += "</g>\n";
    out_ += "<rect class=\"frame\" x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(size) +
            "\" height=\"" + number(size) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
    // Only the curves are inside the clipped group; the tick labels and titles lie outside the
    // plot area and would vanish in it.
    out_ += "<g clip-path=\"url(#plot-" + std::string(kChannelNames[ch]) + ")\">\n";
    for (int input = 0; input < kChannelCount; ++input) curve(ch, input);
    out_ += "</g>\n</g>\n";
  }

  // One curve as a path: a gap where it is not a number, and where it lies
  // beyond the axis, along the plot area's top or bottom edge, just inside.
  void curve(int ch, int input) {
    const double left = panelLeft(ch);
    std::string d;
    // False when the next point must begin a new piece of the path with M instead of continuing
    // with L: at the start and after a gap.
    bool drawing = false;
    for (int i = 0; i < kInputs; ++i) {
      const double v = levelsAt(table_, ch, input, i);
      // Must come before the comparisons with the axis: they are false for a value that is not a
      // number, which would then reach the path as a coordinate.
      if (std::isnan(v)) {
        gaps_ = true;
        drawing = false;
        continue;
      }
      double y = yOf(v);
      // The axis's ends include the margin, so a value slightly past the limit is still drawn in
      // its true place. With a low of 0 and a high limited to 765, the axis reaches 795.6: 780 is
      // drawn as it is, 800 goes to the edge. An infinity goes to the edge on any axis.
      if (v > axis_.high || v < axis_.low) {
        cutOff_ = true;
        y = v > axis_.high ? kSvgPlotTop + kInside : kSvgPlotTop + kSvgPlotSize - kInside;
      }
      d += drawing ? 'L' : 'M';
      // The product is divided by a double, so fractions survive: input 1 in the first panel is at
      // 80 + 270/255, written 81.06.
      d += number(left + i * kSvgPlotSize / kLevels) + "," + number(y);
      drawing = true;
    }
    // Written even when d is empty because no value was a number: the path then draws nothing, but
    // its id is still there.
    out_ += "<path id=\"" + std::string(kChannelNames[ch]) + "-output-" + kChannelNames[input] +
            "-input\" class=\"curve\" fill=\"none\" stroke=\"" + kLineColours[input] +
            "\" stroke-width=\"2\" stroke-linejoin=\"round\" d=\"" + d + "\"/>\n";
  }

  void legend() {
    // y is 436, clear of the input axis's title at 400.
    const double y = kSvgPlotTop + kSvgPlotSize + 76;
    out_ += "<g id=\"legend\">\n";
    for (int input = 0; input < kChannelCount; ++input) {
      const double x = kSvgPlotLeft + input * 150;
      out_ += "<line x1=\"" + number(x) + "\" y1=\"" + number(y - 4) + "\" x2=\"" + number(x + 32) + "\" y2=\"" +
              number(y - 4) + "\" stroke=\"" + kLineColours[input] + "\" stroke-width=\"2\"/>\n";
      out_ += "<text x=\"" + number(x + 40) + "\" y=\"" + number(y) + "\">" + kChannelNames[input] + " input</text>\n";
    }
    std::string note =
        "Each line: the terms of one input channel in the panel's output; the output's constant is added to "
        "the line of the panel's own colour.";
    out_ +=
        "<text x=\"" + number(kSvgPlotLeft) + "\" y=\"" + number(y + 24) + "\" fill=\"#444444\">" + note + "</text>\n";
    // The warnings take the lines that are needed: the first one present stands at 482, a second
    // at 502, both above the lower edge at 530. Another line of text would need a larger
    // kSvgHeight.
    double at = y + 46;
    if (cutOff_) {
      out_ += "<text class=\"warning\" x=\"" + number(kSvgPlotLeft) + "\" y=\"" + number(at) +
              "\" fill=\"#a02020\">Along a panel's top or bottom edge, a line lies beyond the axis there (as far "
              "as infinity).</text>\n";
      at += 20;
    }
    if (gaps_) {
      out_ += "<text class=\"warning\" x=\"" + number(kSvgPlotLeft) + "\" y=\"" + number(at) +
              "\" fill=\"#a02020\">A gap in a line, or a line missing: the model is not a number there.</text>\n";
    }
    out_ += "</g>\n";
  }

  const CoefficientTable& table_;
  // Fixed before anything is drawn, so that the three panels share one scale and can be compared
  // by eye.
  const OutputAxis axis_;
  std::string out_;
  // Both flags are set by curve() for any panel and never reset, so one legend speaks for all nine
  // curves.
  bool cutOff_ = false;
  bool gaps_ = false;
};

}  // namespace

bool isSvgName(const std::string& fileName) {
  constexpr std::string_view kExtension = ".svg";
  // Keeps the unsigned subtraction below from wrapping round for a name shorter than the
  // extension.
  if (fileName.size() < kExtension.size()) return false;
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    char c = fileName[fileName.size() - kExtension.size() + i];
    // Lowers ASCII letters by hand, so the answer does not depend on the locale: "curve.SVG"
    // matches.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

OutputAxis outputAxisOf(const CoefficientTable& table) {
  // Starting from 0 and 255 keeps the whole sample range on the axis, even when the curves cover
  // little of it or have no finite value.
  double low = 0.0, high = kLevels;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    for (int input = 0; input < kChannelCount; ++input) {
      for (int i = 0; i < kInputs; ++i) {
        const double v = levelsAt(table, ch, input, i);
        // One infinity would otherwise push the axis to its limit and flatten the other curves;
        // curve() draws it along the edge instead.
        if (!std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
  }
  // Limited after the search, so a single steep curve cannot squeeze the rest: a lowest value of
  // -600 gives a low end of -510.
  low = std::max(low, kLowest);
  high = std::min(high, kHighest);
  // The smallest step of 1, 2 or 5 times a power of ten that leaves at most
  // eight ticks; the span is 255 to 1275 levels, so there are at least four.
  const double span = high - low;
  double step = 1.0;
  // The factors 2, 2.5, 2 repeat, giving 1, 2, 5, 10, 20, 50 and so on. A span of 255 stops at 50
  // (5.1 steps), since 20 would leave 12.75; the widest, 1275, stops at 200.
  for (int k = 0; span / step > 8.0; ++k) step = (k % 3 == 1 ? 2.5 : 2.0) * step;
  // A margin on either side, so that a line at 0 or at the extreme is not
  // hidden by the frame, nor taken for one beyond the axis.
  return {low - kMargin * span, high + kMargin * span, step};
}

std::string chartSvg(const CoefficientTable& table) { return Document(table).text(); }

void writeChartSvg(const std::string& fileName, const CoefficientTable& table) {
  // The text is complete before the output is opened, so an exception while building it touches no
  // file.
  const std::string text = chartSvg(table);
  OutputFile out(fileName);
  out.write(text.data(), text.size());
  out.commit();
}

}  // namespace tint
