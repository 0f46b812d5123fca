// The whiteboard's cost of one received move on a page of 2000 shapes (ApplyMessage, which draws
// the moved shape's old and new rectangles again from the shapes there and shows them on the
// window's picture), beside a bare QPainter drawing the same primitives on the same image; and a
// pencil stroke of 5000 mouse steps drawn and sent. Prints the ratio of the first two (goal <= 1.5).
//
// BM_ReceivedNewShape: a shape that another member sent, received on a page of 2000 shapes and
// shown (ApplyMessage with the window's picture), 200 of them a round, against a QPainter drawing
// each of those shapes alone on the page image. Goal: at most 2 times the anchor.
//
// BM_ReceivedBurst2000: 2000 shapes received back to back on an empty page in one turn of the
// window's event loop, then shown (ApplyMessage for each, Repaint once), against the bare QPainter
// drawing those 2000 shapes once and copying the page (BM_BareQPainter2000's work). Goal: at most 2
// times the anchor.
//
// BM_PageSwitchBurst: a member who is not the speaker receives, in one turn of the window's event
// loop, 1000 messages of another member's shape whose page alternates between a page of 2000 shapes
// and an empty one, then the turn's repaint shows the page the last message named (ApplyMessage for
// each, following the drawer to each page; Repaint once), against the bare QPainter drawing the
// 2000 shapes once and copying the page. Goal: at most 2 times the anchor.
//
// BM_MemberFlood: one member that may draw sends new shapes without end, on a page not shown: 100000
// small lines, or 1000 strokes of 16384 points. Prints what the board then holds (shapes, heap
// growth) against the goal of less than 64 MiB for a flood, the microseconds a new shape
// costs while it is shown against the same flood replayed (sender 0, which no bound counts: the
// anchor, goal at most 1.2 times), and what a shape refused past the bound costs.
//
// BM_PencilStepCost: the cost of one mouse step of a stroke being drawn, at 100, 1000 and 5000
// points, on two paths: rows swept across the page (as BM_PencilStroke5000 draws) and a scribble
// that keeps crossing itself in a 200 x 200 square; with the board's solid pen and with a dashed
// one-pixel pen. Each round draws one stroke and times 64 steps from each of those lengths; the
// median of the rounds is printed. Goal: the 5000-point step at most 1.5 times the 100-point one
// (the anchor).

#include "bench/Median.h"
#include "board/DrawBoard.h"
#include "board/DrawOwner.h"
#include "board/DrawPainting.h"
#include "platform/framework/ByteStream.h"

#include <QGuiApplication>
#include <malloc.h>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kShapes = 2000;

class PageSurface : public CDrawDC
{
public:
    PageSurface() : image(kPageWidth, kPageHeight, QImage::Format_RGB32) {}
    QImage* Surface() override { return &image; }
    void Changed(const QRect&) override {}
    QImage image;
};

struct Primitive
{
    uint32_t type;
    std::vector<QPoint> points;
    COLORREF colour;
    uint32_t width;
    uint32_t fill;
};

// The same 2000 shapes for both sides: lines, rectangles, round rectangles, ellipses and strokes.
std::vector<Primitive> MakePrimitives()
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, kPageWidth - 1);
    std::uniform_int_distribution<int> y(0, kPageHeight - 1);
    std::uniform_int_distribution<int> step(-12, 12);
    const uint32_t types[] = {kShapeLine, kShapeRect, kShapeRoundRect, kShapeEllipse, kShapePencil};
    std::vector<Primitive> out;
    for (int i = 0; i < kShapes; ++i) {
        Primitive p;
        p.type = types[i % 5];
        p.colour = COLORREF(rng() & 0xFFFFFF);
        p.width = 1 + (i % 3);
        p.fill = i % 4 == 0 ? kFillSolid : kFillHollow;
        QPoint at(x(rng), y(rng));
        p.points.push_back(at);
        const int n = p.type == kShapePencil ? 20 : 1;
        for (int k = 0; k < n; ++k) {
            at += p.type == kShapePencil ? QPoint(step(rng), step(rng)) : QPoint(step(rng) * 5, step(rng) * 4);
            p.points.push_back(at);
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<uint8_t> Message(uint32_t key2, const Primitive& p)
{
    ByteWriter w;
    w.U32(0).U32(9).U32(key2).U32(p.type);
    w.U32(p.colour).U8(0).U8(uint8_t(p.width));
    if (p.type != kShapeLine && p.type != kShapePencil)
        w.U32(0x80FF80).U8(uint8_t(p.fill));
    w.U32(uint32_t(p.points.size()));
    for (QPoint q : p.points)
        w.U32(PackPoint(q.x(), q.y()));
    return w.Take();
}

// One primitive as a bare QPainter draws it, with the board's pen and brush.
void DrawPrimitive(QPainter& dc, const Primitive& p)
{
    dc.setPen(MakeGdiPen(0, p.width, p.colour));
    dc.setBrush(MakeGdiBrush(p.type == kShapeLine || p.type == kShapePencil ? kFillHollow : p.fill, 0x80FF80));
    const QRect box = QRect(p.points[0], p.points[1]).normalized();
    switch (p.type) {
    case kShapeLine:
        dc.drawLine(p.points[0], p.points[1]);
        break;
    case kShapeRect:
        dc.drawRect(box);
        break;
    case kShapeRoundRect:
        dc.drawRoundedRect(box, box.width() / 4.0, box.height() / 4.0);
        break;
    case kShapeEllipse:
        dc.drawEllipse(box);
        break;
    default:
        dc.drawPolyline(QPolygon(QList<QPoint>(p.points.begin(), p.points.end())));
        break;
    }
}

// The bare QPainter's page: the shapes drawn once over white, the page copied to the window's picture.
void DrawPageOnce(const std::vector<Primitive>& shapes, QImage& back, QImage& window)
{
    back.fill(Qt::white);
    {
        QPainter dc(&back);
        for (const Primitive& p : shapes)
            DrawPrimitive(dc, p);
    }
    QPainter p(&window);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, back);
}

void BM_ApplyMessage2000(benchmark::State& state)
{
    const std::vector<Primitive> shapes = MakePrimitives();
    CDrawBoard board;
    board.Init(nullptr, 1, {});
    for (int i = 0; i < kShapes; ++i) {
        const std::vector<uint8_t> m = Message(uint32_t(i), shapes[size_t(i)]);
        board.ApplyMessage(nullptr, m.data(), m.size(), 9);
    }
    PageSurface surface;
    // Each message moves one shape: the board replaces it, redraws the page and shows it.
    std::vector<std::vector<uint8_t>> moves;
    for (int i = 0; i < 64; ++i) {
        Primitive p = shapes[size_t(i * 31 % kShapes)];
        for (QPoint& q : p.points)
            q += QPoint(3, 2);
        moves.push_back(Message(uint32_t(i * 31 % kShapes), p));
    }
    size_t k = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& m = moves[k++ % moves.size()];
        board.ApplyMessage(&surface, m.data(), m.size(), 9);
        benchmark::DoNotOptimize(surface.image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareQPainter2000(benchmark::State& state)
{
    const std::vector<Primitive> shapes = MakePrimitives();
    QImage back(kPageWidth, kPageHeight, QImage::Format_RGB32);
    PageSurface surface;
    for (auto _ : state) {
        DrawPageOnce(shapes, back, surface.image);
        benchmark::DoNotOptimize(surface.image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

// One stroke of 5000 mouse steps: each step draws the stroke over its rectangle; the release sends it.
void BM_PencilStroke5000(benchmark::State& state)
{
    size_t sent = 0;
    for (auto _ : state) {
        CDrawBoard board;
        board.Init(nullptr, 1, [&sent](const uint8_t*, size_t n) { sent += n; });
        PageSurface surface;
        board.OnLButtonDown(&surface, 1, QPoint(100, 100));
        for (int i = 0; i < 5000; ++i)
            board.OnMouseMove(&surface, 1, QPoint(100 + (i % 800), 100 + (i / 20) % 500));
        board.OnLButtonUp(&surface, 0, QPoint(500, 500));
    }
    state.counters["bytes_sent"] = double(sent) / double(state.iterations());
    state.counters["us_per_step"] = benchmark::Counter(double(state.iterations()) * 5002,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- received shapes ----

using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// A window that shows what the board changed on its next turn, as the canvas does, and the page a
// message names, as the canvas has its view do.
class NextTurnOwner : public IDrawOwner
{
public:
    QWidget* Window() override { return nullptr; }
    void SetCapture() override {}
    void ReleaseCapture() override {}
    void SetBoardCursor(BoardCursor) override {}
    void OnBoardChanged(uint32_t page) override { board->SelectPage(page, surface); }
    void InvalidateBoard() override {}
    bool IsShiftDown() const override { return false; }
    bool PostRepaint() override { return true; }

    CDrawBoard* board = nullptr;
    CDrawDC* surface = nullptr;
};

// Medians of the rounds, in microseconds: ours and the anchor's.
struct Figures
{
    double ours = 0;
    double anchor = 0;
};

constexpr int kNewShapes = 200;
constexpr int kReceiveRounds = 9;

Figures g_newShape;
Figures g_burst;
Figures g_pageSwitches;

void BM_ReceivedNewShape(benchmark::State& state)
{
    const std::vector<Primitive> page = MakePrimitives();
    // Other shapes of the same kinds, under keys the page does not hold.
    std::vector<std::vector<uint8_t>> arriving;
    for (int i = 0; i < kNewShapes; ++i)
        arriving.push_back(Message(uint32_t(kShapes + i), page[size_t(i * 7 % kShapes)]));
    for (auto _ : state) {
        std::vector<double> ours;
        std::vector<double> anchor;
        for (int round = 0; round < kReceiveRounds; ++round) {
            CDrawBoard board;
            board.Init(nullptr, 1, {});
            PageSurface surface;
            for (int i = 0; i < kShapes; ++i) {
                const std::vector<uint8_t> m = Message(uint32_t(i), page[size_t(i)]);
                board.ApplyMessage(&surface, m.data(), m.size(), 9);
            }
            auto t0 = Clock::now();
            for (const std::vector<uint8_t>& m : arriving)
                board.ApplyMessage(&surface, m.data(), m.size(), 9);
            ours.push_back(MicrosecondsSince(t0) / kNewShapes);
            benchmark::DoNotOptimize(surface.image.constBits());

            QImage back(kPageWidth, kPageHeight, QImage::Format_RGB32);
            back.fill(Qt::white);
            t0 = Clock::now();
            for (int i = 0; i < kNewShapes; ++i) {
                QPainter dc(&back);
                DrawPrimitive(dc, page[size_t(i * 7 % kShapes)]);
            }
            anchor.push_back(MicrosecondsSince(t0) / kNewShapes);
            benchmark::DoNotOptimize(back.constBits());
        }
        g_newShape = {Median(ours), Median(anchor)};
    }
    state.counters["us_ours"] = g_newShape.ours;
    state.counters["us_anchor"] = g_newShape.anchor;
}

// The medians of the rounds: burst received in one turn of the window's event loop and shown, on a
// board that holds the messages of setup and shows them (ours), against the bare QPainter drawing
// the shapes once and copying the page (the anchor).
Figures TurnRounds(const std::vector<Primitive>& shapes, const std::vector<std::vector<uint8_t>>& setup,
                   const std::vector<std::vector<uint8_t>>& burst)
{
    std::vector<double> ours;
    std::vector<double> anchor;
    for (int round = 0; round < kReceiveRounds; ++round) {
        NextTurnOwner owner;
        CDrawBoard board;
        PageSurface surface;
        owner.board = &board;
        owner.surface = &surface;
        board.Init(&owner, 1, {});
        for (const std::vector<uint8_t>& m : setup)
            board.ApplyMessage(&surface, m.data(), m.size(), 9);
        board.Repaint(&surface);
        auto t0 = Clock::now();
        for (const std::vector<uint8_t>& m : burst)
            board.ApplyMessage(&surface, m.data(), m.size(), 9);
        board.Repaint(&surface);
        ours.push_back(MicrosecondsSince(t0));
        benchmark::DoNotOptimize(surface.image.constBits());

        QImage back(kPageWidth, kPageHeight, QImage::Format_RGB32);
        t0 = Clock::now();
        DrawPageOnce(shapes, back, surface.image);
        anchor.push_back(MicrosecondsSince(t0));
        benchmark::DoNotOptimize(surface.image.constBits());
    }
    return {Median(ours), Median(anchor)};
}

void BM_ReceivedBurst2000(benchmark::State& state)
{
    const std::vector<Primitive> shapes = MakePrimitives();
    std::vector<std::vector<uint8_t>> messages;
    for (int i = 0; i < kShapes; ++i)
        messages.push_back(Message(uint32_t(i), shapes[size_t(i)]));
    for (auto _ : state)
        g_burst = TurnRounds(shapes, {}, messages);
    state.counters["ms_ours"] = g_burst.ours / 1000;
    state.counters["ms_anchor"] = g_burst.anchor / 1000;
}

constexpr int kPageSwitches = 1000;

void BM_PageSwitchBurst(benchmark::State& state)
{
    const std::vector<Primitive> shapes = MakePrimitives();
    // The 2000 shapes on page 1; the wandering shape, one of their kinds, alternating between page 0
    // and page 1, where the burst ends.
    std::vector<std::vector<uint8_t>> page;
    for (int i = 0; i < kShapes; ++i) {
        page.push_back(Message(uint32_t(i), shapes[size_t(i)]));
        page.back()[0] = 1;
    }
    std::vector<std::vector<uint8_t>> burst;
    for (int i = 0; i < kPageSwitches; ++i) {
        burst.push_back(Message(uint32_t(kShapes), shapes[size_t(i % kShapes)]));
        burst.back()[0] = uint8_t(i % 2);
    }
    for (auto _ : state)
        g_pageSwitches = TurnRounds(shapes, page, burst);
    state.counters["ms_ours"] = g_pageSwitches.ours / 1000;
    state.counters["ms_anchor"] = g_pageSwitches.anchor / 1000;
}

void PrintReceivedFigures()
{
    if (g_newShape.anchor > 0) {
        const double ratio = g_newShape.ours / g_newShape.anchor;
        std::printf("a received new shape on a 2000-shape page: %.1f us against %.1f us drawing that shape alone "
                    "(the anchor) = %.2f (goal <= 2.00)%s\n",
                    g_newShape.ours, g_newShape.anchor, ratio, ratio <= 2.0 ? "" : "  ABOVE GOAL");
    }
    if (g_burst.anchor > 0) {
        const double ratio = g_burst.ours / g_burst.anchor;
        std::printf("a 2000-shape burst received and shown: %.2f ms against %.2f ms drawing the 2000 shapes once "
                    "(the anchor) = %.2f (goal <= 2.00)%s\n",
                    g_burst.ours / 1000, g_burst.anchor / 1000, ratio, ratio <= 2.0 ? "" : "  ABOVE GOAL");
    }
    if (g_pageSwitches.anchor > 0) {
        const double ratio = g_pageSwitches.ours / g_pageSwitches.anchor;
        std::printf("1000 page switches received in one turn and the last page shown: %.2f ms against %.2f ms "
                    "drawing its 2000 shapes once (the anchor) = %.2f (goal <= 2.00)%s\n",
                    g_pageSwitches.ours / 1000, g_pageSwitches.anchor / 1000, ratio,
                    ratio <= 2.0 ? "" : "  ABOVE GOAL");
    }
}

// ---- one member's flood of new shapes ----

struct FloodFigures
{
    uint32_t sent = 0;
    size_t held = 0;
    double heapMiB = 0;
    double usShown = 0;
    double usRefused = 0;
};

size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::vector<uint8_t> FloodLine(uint32_t key)
{
    ByteWriter w;
    w.U32(1).U32(9).U32(key).U32(kShapeLine).U32(0x00FF00).U8(0).U8(1).U32(2);
    w.U32(PackPoint(int(key % 900), 10)).U32(PackPoint(int(key % 900) + 5, 60));
    return w.Take();
}

std::vector<uint8_t> FloodStroke(uint32_t key)
{
    constexpr uint32_t kPoints = 16384;
    ByteWriter w;
    w.U32(1).U32(9).U32(key).U32(kShapePencil).U32(0x800080).U8(0).U8(2).U32(kPoints);
    for (uint32_t i = 0; i < kPoints; ++i)
        w.U32(PackPoint(int(i % 1000), int(i / 1000 % 700)));
    return w.Take();
}

// The shown shapes' time is taken over the first timed messages.
FloodFigures Flood(uint32_t sender, std::vector<uint8_t> (*shape)(uint32_t), uint32_t count, uint32_t timed)
{
    FloodFigures f;
    CDrawBoard board;
    board.Init(nullptr, 1, {});
    PageSurface surface;
    double shownUs = 0;
    double refusedUs = 0;
    uint32_t refused = 0;
    const size_t heap = HeapInUse();
    for (uint32_t key = 0; key < count; ++key) {
        const std::vector<uint8_t> m = shape(key);
        const size_t before = board.ShapeCount();
        const auto t0 = Clock::now();
        board.ApplyMessage(&surface, m.data(), m.size(), sender);
        const double us = MicrosecondsSince(t0);
        if (board.ShapeCount() > before) {
            if (key < timed)
                shownUs += us;
        } else {
            refusedUs += us;
            ++refused;
        }
    }
    f.sent = count;
    f.held = board.ShapeCount();
    f.heapMiB = double(HeapInUse() - std::min(HeapInUse(), heap)) / (1 << 20);
    f.usShown = f.held ? shownUs / double(std::min<size_t>(f.held, timed)) : 0;
    f.usRefused = refused ? refusedUs / refused : 0;
    return f;
}

struct FloodCase
{
    const char* what;
    std::vector<uint8_t> (*shape)(uint32_t);
    uint32_t count;
    FloodFigures member;
    FloodFigures replay;
};

FloodCase g_floods[] = {
    {"small lines", FloodLine, 100000, {}, {}},
    {"strokes of 16384 points", FloodStroke, 1000, {}, {}},
};

constexpr int kFloodRounds = 5;

void BM_MemberFlood(benchmark::State& state)
{
    FloodCase& c = g_floods[state.range(0)];
    for (auto _ : state) {
        // Alternated, so that neither side always meets the heap the other left.
        std::vector<double> member;
        std::vector<double> replay;
        for (int round = 0; round < kFloodRounds; ++round) {
            c.member = Flood(9, c.shape, c.count, c.count);
            // Timed over as many shapes as the member's flood showed, on a list as long.
            c.replay = Flood(0, c.shape, c.count, uint32_t(c.member.held));
            member.push_back(c.member.usShown);
            replay.push_back(c.replay.usShown);
        }
        c.member.usShown = Median(member);
        c.replay.usShown = Median(replay);
    }
    state.counters["held"] = double(c.member.held);
    state.counters["heap_MiB"] = c.member.heapMiB;
    state.SetLabel(c.what);
}

void PrintFloodFigures()
{
    constexpr double kGoalMiB = 64;
    for (const FloodCase& c : g_floods) {
        if (!c.member.sent || c.replay.usShown <= 0)
            continue;
        const double ratio = c.member.usShown / c.replay.usShown;
        std::printf("one member's flood of %u new %s: %zu held in %.1f MiB of heap, %.0f bytes a shape (goal < %.0f "
                    "MiB) = %.2f%s; a shown one %.2f us against %.2f us replayed, which nothing counts (the anchor) = "
                    "%.2f (goal <= 1.20)%s; a refused one %.2f us; the replay holds all %zu in %.1f MiB\n",
                    c.member.sent, c.what, c.member.held, c.member.heapMiB,
                    c.member.held ? c.member.heapMiB * (1 << 20) / double(c.member.held) : 0.0, kGoalMiB,
                    c.member.heapMiB / kGoalMiB, c.member.heapMiB < kGoalMiB ? "" : "  ABOVE GOAL", c.member.usShown,
                    c.replay.usShown, ratio, ratio <= 1.2 ? "" : "  ABOVE GOAL", c.member.usRefused, c.replay.held,
                    c.replay.heapMiB);
    }
}

// ---- one step of a growing stroke ----

constexpr int kStepLengths[] = {100, 1000, 5000};
constexpr int kTimedSteps = 64;
constexpr int kStepRounds = 15;

QPoint SweepPoint(int i)
{
    return QPoint(100 + (i % 800), 100 + (i / 20) % 500);
}

// A random walk held in a 200 x 200 square.
struct Scribble
{
    QPoint Next()
    {
        at += QPoint(step(rng), step(rng));
        at.setX(std::clamp(at.x(), 300, 500));
        at.setY(std::clamp(at.y(), 200, 400));
        return at;
    }
    std::mt19937 rng{5};
    std::uniform_int_distribution<int> step{-8, 8};
    QPoint at{400, 300};
};

// Median microseconds per step at each length of kStepLengths; path 0 sweeps, 1 scribbles; pen
// style 0 the board's solid pen, otherwise that style at one pixel.
std::vector<double> StepCosts(int path, uint32_t penStyle)
{
    std::vector<std::vector<double>> rounds(std::size(kStepLengths));
    for (int round = 0; round < kStepRounds; ++round) {
        CDrawBoard board;
        board.Init(nullptr, 1, {});
        if (penStyle != kPenSolid) {
            board.m_style.penStyle = penStyle;
            board.m_style.width = 1;
        }
        PageSurface surface;
        Scribble scribble;
        const auto next = [&](int i) { return path == 0 ? SweepPoint(i) : scribble.Next(); };
        board.OnLButtonDown(&surface, 1, next(0));
        int points = 1;
        for (size_t k = 0; k < std::size(kStepLengths); ++k) {
            for (; points < kStepLengths[k]; ++points)
                board.OnMouseMove(&surface, 1, next(points));
            const auto t0 = Clock::now();
            for (int s = 0; s < kTimedSteps; ++s, ++points)
                board.OnMouseMove(&surface, 1, next(points));
            rounds[k].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kTimedSteps);
        }
        benchmark::DoNotOptimize(surface.image.constBits());
        board.OnLButtonUp(&surface, 0, next(points));
    }
    std::vector<double> medians;
    for (const auto& r : rounds)
        medians.push_back(Median(r));
    return medians;
}

// Keyed by (path, pen style).
std::map<std::pair<int, uint32_t>, std::vector<double>> g_stepCosts;

std::string StepCostName(int path, uint32_t penStyle)
{
    return std::string(path == 0 ? "sweep" : "scribble") + (penStyle == kPenSolid ? ", solid" : ", dashed");
}

void BM_PencilStepCost(benchmark::State& state)
{
    const int path = int(state.range(0));
    const auto penStyle = uint32_t(state.range(1));
    std::vector<double>& c = g_stepCosts[{path, penStyle}];
    for (auto _ : state)
        c = StepCosts(path, penStyle);
    for (size_t k = 0; k < c.size(); ++k)
        state.counters["us_at_" + std::to_string(kStepLengths[k])] = c[k];
    state.SetLabel(StepCostName(path, penStyle));
}

void PrintStepCosts()
{
    for (const auto& [key, c] : g_stepCosts) {
        if (c.size() != std::size(kStepLengths) || c[0] <= 0)
            continue;
        const double ratio = c.back() / c.front();
        std::printf("pencil step, %s: %.1f us at 100 points (the anchor), %.1f us at 1000, %.1f us at 5000; "
                    "5000 / 100 = %.2f (goal <= 1.50)%s\n",
                    StepCostName(key.first, key.second).c_str(), c[0], c[1], c[2], ratio,
                    ratio <= 1.5 ? "" : "  ABOVE GOAL");
    }
}

BENCHMARK(BM_BareQPainter2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyMessage2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceivedNewShape)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceivedBurst2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageSwitchBurst)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberFlood)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PencilStroke5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PencilStepCost)
    ->Args({0, kPenSolid})
    ->Args({0, kPenDash})
    ->Args({1, kPenSolid})
    ->Args({1, kPenDash})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so the ratio can be printed after the console table.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio() const
    {
        auto board = m_times.find("BM_ApplyMessage2000");
        auto bare = m_times.find("BM_BareQPainter2000");
        if (board == m_times.end() || bare == m_times.end() || bare->second <= 0)
            return;
        const double ratio = board->second / bare->second;
        std::printf("a received move on a 2000-shape page / bare QPainter drawing the page: %.2f / %.2f ms = %.2f "
                    "(goal <= 1.50)%s\n",
                    board->second, bare->second, ratio, ratio <= 1.5 ? "" : "  ABOVE GOAL");
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    PrintReceivedFigures();
    PrintFloodFigures();
    PrintStepCosts();
    benchmark::Shutdown();
    return 0;
}
