#include "tools/skingen/Glyphs.h"

#include "tools/skingen/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace Glyphs {
namespace {

// Drawing context of one glyph: the painter is already scaled to the 24-unit grid.
struct Pen
{
    QPainter& p;
    QColor colour;

    void Stroke(const QPainterPath& path, double width = 2.0) const
    {
        QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    void Fill(const QPainterPath& path) const { p.fillPath(path, colour); }
    void Line(double x1, double y1, double x2, double y2, double width = 2.0) const
    {
        QPainterPath path;
        path.moveTo(x1, y1);
        path.lineTo(x2, y2);
        Stroke(path, width);
    }
    void Poly(std::initializer_list<QPointF> points, bool closed = false, double width = 2.0) const
    {
        QPainterPath path;
        bool first = true;
        for (const QPointF& pt : points) {
            if (first)
                path.moveTo(pt);
            else
                path.lineTo(pt);
            first = false;
        }
        if (closed)
            path.closeSubpath();
        Stroke(path, width);
    }
    void Circle(double cx, double cy, double r, double width = 2.0) const
    {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        Stroke(path, width);
    }
    void Dot(double cx, double cy, double r) const
    {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        Fill(path);
    }
    void RoundRect(double x, double y, double w, double h, double r, double width = 2.0) const
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, y, w, h), r, r);
        Stroke(path, width);
    }
    void FillRoundRect(double x, double y, double w, double h, double r) const
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, y, w, h), r, r);
        Fill(path);
    }
    // An arc of the circle around (cx, cy); angles in degrees, counter-clockwise from three o'clock.
    void Arc(double cx, double cy, double r, double start, double sweep, double width = 2.0) const
    {
        QPainterPath path;
        const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
        path.arcMoveTo(box, start);
        path.arcTo(box, start, sweep);
        Stroke(path, width);
    }
};

void Monitor(const Pen& g)
{
    g.RoundRect(3, 4, 18, 12.5, 1.8);
    g.Line(12, 16.5, 12, 19.5);
    g.Line(8, 20, 16, 20);
}

void Camera(const Pen& g)
{
    g.RoundRect(2.5, 7, 12.5, 10, 2);
    g.Poly({{15, 10.5}, {21, 7.5}, {21, 16.5}, {15, 13.5}}, true);
}

void Microphone(const Pen& g)
{
    g.RoundRect(9, 3, 6, 11, 3);
    g.Arc(12, 10.5, 6, 180, 180);
    g.Line(12, 16.5, 12, 20);
    g.Line(8.5, 20.5, 15.5, 20.5);
}

void Window(const Pen& g)
{
    g.RoundRect(3, 4, 18, 15, 1.8);
    g.Line(3, 8.5, 21, 8.5);
    g.Dot(5.8, 6.3, 0.8);
    g.Dot(8.4, 6.3, 0.8);
}

void Person(const Pen& g)
{
    g.Circle(12, 8, 4);
    QPainterPath body;
    body.moveTo(4.5, 21);
    body.cubicTo(4.5, 16, 8, 14, 12, 14);
    body.cubicTo(16, 14, 19.5, 16, 19.5, 21);
    g.Stroke(body);
}

// A base glyph shrunk into the lower left with broadcast waves in the upper right: "send to all".
void WithWaves(const Pen& g, const std::function<void(const Pen&)>& base)
{
    g.p.save();
    g.p.translate(0, 24);
    g.p.scale(0.74, 0.74);
    g.p.translate(0, -24);
    base(g);
    g.p.restore();
    g.Dot(17.5, 6.5, 1.3);
    g.Arc(17.5, 6.5, 3.6, -30, 150, 1.8);
    g.Arc(17.5, 6.5, 6.4, -30, 150, 1.8);
}

// A base glyph shrunk into the lower left with two pause bars in the upper right.
void WithPause(const Pen& g, const std::function<void(const Pen&)>& base)
{
    g.p.save();
    g.p.translate(0, 24);
    g.p.scale(0.74, 0.74);
    g.p.translate(0, -24);
    base(g);
    g.p.restore();
    g.FillRoundRect(15.5, 2.5, 2.6, 8, 1);
    g.FillRoundRect(19.8, 2.5, 2.6, 8, 1);
}

using GlyphFn = std::function<void(const Pen&)>;

const std::map<int, GlyphFn>& Table()
{
    static const std::map<int, GlyphFn> table = {
        // Work modes and the screen view.
        {32776, // whiteboard
         [](const Pen& g) {
             g.RoundRect(3, 3.5, 18, 12.5, 1.5);
             g.Line(8, 16, 6, 21);
             g.Line(16, 16, 18, 21);
             g.Poly({{6.5, 12}, {9, 8.5}, {11.5, 11}, {14.5, 7}, {17.5, 9.5}}, false, 1.8);
         }},
        {32777, // courseware page: an open book
         [](const Pen& g) {
             QPainterPath left;
             left.moveTo(12, 6.5);
             left.cubicTo(9.5, 4.8, 6, 4.6, 2.5, 5.5);
             left.lineTo(2.5, 18.5);
             left.cubicTo(6, 17.6, 9.5, 17.8, 12, 19.5);
             QPainterPath right;
             right.moveTo(12, 6.5);
             right.cubicTo(14.5, 4.8, 18, 4.6, 21.5, 5.5);
             right.lineTo(21.5, 18.5);
             right.cubicTo(18, 17.6, 14.5, 17.8, 12, 19.5);
             g.Stroke(left);
             g.Stroke(right);
             g.Line(12, 6.5, 12, 19.5);
         }},
        {32792, Monitor},
        {32798, // full screen
         [](const Pen& g) {
             g.Poly({{3.5, 9}, {3.5, 3.5}, {9, 3.5}});
             g.Poly({{15, 3.5}, {20.5, 3.5}, {20.5, 9}});
             g.Poly({{20.5, 15}, {20.5, 20.5}, {15, 20.5}});
             g.Poly({{9, 20.5}, {3.5, 20.5}, {3.5, 15}});
         }},
        {32797, // stretch
         [](const Pen& g) {
             g.Line(5, 19, 19, 5);
             g.Poly({{12.5, 5}, {19, 5}, {19, 11.5}});
             g.Poly({{5, 12.5}, {5, 19}, {11.5, 19}});
         }},
        // Courseware page navigation.
        {32783,
         [](const Pen& g) {
             g.Line(19.5, 12, 5, 12);
             g.Poly({{11, 6}, {5, 12}, {11, 18}});
         }},
        {32780,
         [](const Pen& g) {
             g.Line(4.5, 12, 19, 12);
             g.Poly({{13, 6}, {19, 12}, {13, 18}});
         }},
        {32786,
         [](const Pen& g) {
             g.Line(6.5, 6.5, 17.5, 17.5);
             g.Line(17.5, 6.5, 6.5, 17.5);
         }},
        {32784, // refresh: a circular arrow
         [](const Pen& g) {
             g.Arc(12, 12, 7.5, 70, 290);
             const double a = 70 * M_PI / 180.0;
             const QPointF tip(12 + 7.5 * std::cos(a), 12 - 7.5 * std::sin(a));
             g.Poly({{tip.x() - 4.2, tip.y() - 2.6}, tip, {tip.x() - 1.6, tip.y() + 4.4}});
         }},
        {32785, // home
         [](const Pen& g) {
             g.Poly({{3, 11.5}, {12, 4}, {21, 11.5}});
             g.Poly({{6, 9.5}, {6, 20}, {18, 20}, {18, 9.5}});
             g.Poly({{10.2, 20}, {10.2, 14.5}, {13.8, 14.5}, {13.8, 20}});
         }},
        {32787, // go
         [](const Pen& g) {
             g.Circle(12, 12, 9);
             g.Line(7.5, 12, 16, 12);
             g.Poly({{12.5, 8.5}, {16, 12}, {12.5, 15.5}});
         }},
        {32824, // vote: a ballot with a tick
         [](const Pen& g) {
             g.RoundRect(4, 3.5, 16, 17, 1.5);
             g.Poly({{7.5, 12}, {10.5, 15}, {16.5, 8}});
         }},
        {32791, // discussion: two speech bubbles
         [](const Pen& g) {
             QPainterPath a;
             a.addRoundedRect(QRectF(2.5, 3, 12.5, 8.5), 2.5, 2.5);
             g.Stroke(a);
             g.Poly({{5.5, 11.5}, {4.5, 14.5}, {8.5, 11.5}});
             QPainterPath b;
             b.addRoundedRect(QRectF(9, 12.5, 12.5, 7.5), 2.5, 2.5);
             g.Stroke(b);
             g.Poly({{18.5, 20}, {19.5, 22.5}, {15.5, 20}});
         }},
        {32887, // hide the panels: a window with its side panes
         [](const Pen& g) {
             g.RoundRect(3, 4, 18, 16, 2);
             g.Line(3, 8.5, 21, 8.5);
             g.Line(15.5, 8.5, 15.5, 20);
             g.Line(3, 16, 15.5, 16);
         }},
        {32818, // master control: a shield with a check
         [](const Pen& g) {
             QPainterPath s;
             s.moveTo(12, 2.8);
             s.lineTo(19.5, 5.8);
             s.lineTo(19.5, 11);
             s.cubicTo(19.5, 16, 16.3, 19.6, 12, 21.2);
             s.cubicTo(7.7, 19.6, 4.5, 16, 4.5, 11);
             s.lineTo(4.5, 5.8);
             s.closeSubpath();
             g.Stroke(s);
             g.Poly({{8.8, 12}, {11.2, 14.4}, {15.5, 9.8}});
         }},
        {32816, // free speaking: a speech bubble with dots
         [](const Pen& g) {
             QPainterPath a;
             a.addRoundedRect(QRectF(2.5, 4, 19, 12.5), 3.5, 3.5);
             g.Stroke(a);
             g.Poly({{7, 16.5}, {6, 20.5}, {11, 16.5}});
             g.Dot(7.5, 10.3, 1.3);
             g.Dot(12, 10.3, 1.3);
             g.Dot(16.5, 10.3, 1.3);
         }},
        // Top pane.
        {32793, // hand up
         [](const Pen& g) {
             QPainterPath palm;
             palm.addRoundedRect(QRectF(6.6, 10, 11.8, 11), 4.2, 4.2);
             g.Fill(palm);
             g.Line(8.3, 11, 8.3, 6.6, 2.6);
             g.Line(11.3, 10.5, 11.3, 3.8, 2.6);
             g.Line(14.3, 10.5, 14.3, 4.4, 2.6);
             g.Line(17.1, 11.5, 17.1, 7, 2.6);
             g.Line(7.5, 16.5, 4.6, 12.8, 2.6);
         }},
        {32817, // classrooms: a school building
         [](const Pen& g) {
             g.Poly({{3, 9}, {12, 3.5}, {21, 9}}, true);
             g.Line(6.5, 11.5, 6.5, 17.5);
             g.Line(10.2, 11.5, 10.2, 17.5);
             g.Line(13.8, 11.5, 13.8, 17.5);
             g.Line(17.5, 11.5, 17.5, 17.5);
             g.Line(3, 20.5, 21, 20.5);
         }},
        {32799, // settings: a gear
         [](const Pen& g) {
             for (int i = 0; i < 8; ++i) {
                 const double a = i * M_PI / 4.0;
                 QPen pen(g.colour, 3.2, Qt::SolidLine, Qt::FlatCap);
                 g.p.setPen(pen);
                 g.p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                              QPointF(12 + 9.6 * std::cos(a), 12 + 9.6 * std::sin(a)));
             }
             g.Circle(12, 12, 6.3);
             g.Circle(12, 12, 2.4, 1.8);
         }},
        {32809, // skins: a paint palette
         [](const Pen& g) {
             QPainterPath s;
             s.moveTo(12, 3);
             s.cubicTo(6.5, 3, 3, 7, 3, 12);
             s.cubicTo(3, 17, 7, 21, 12, 21);
             s.cubicTo(13.6, 21, 14.2, 20, 14.2, 19);
             s.cubicTo(14.2, 17.6, 13, 17.4, 13, 16);
             s.cubicTo(13, 14.8, 14, 14, 15.5, 14);
             s.lineTo(17.8, 14);
             s.cubicTo(19.8, 14, 21, 12.6, 21, 11);
             s.cubicTo(21, 6.5, 17, 3, 12, 3);
             s.closeSubpath();
             g.Stroke(s);
             g.Dot(7.8, 11.5, 1.4);
             g.Dot(9.5, 7.2, 1.4);
             g.Dot(14.2, 6.8, 1.4);
             g.Dot(17.4, 9.8, 1.4);
         }},
        {57670, // help
         [](const Pen& g) {
             g.Circle(12, 12, 9);
             QPainterPath q;
             q.moveTo(9.3, 9.6);
             q.cubicTo(9.3, 7.6, 10.6, 6.6, 12.1, 6.6);
             q.cubicTo(13.7, 6.6, 14.8, 7.7, 14.8, 9.1);
             q.cubicTo(14.8, 11.2, 12.1, 11.4, 12.1, 13.6);
             g.Stroke(q);
             g.Dot(12.1, 17, 1.3);
         }},
        {57664, // about: an i in a circle
         [](const Pen& g) {
             g.Circle(12, 12, 9);
             g.Dot(12, 7.6, 1.3);
             g.Line(12, 11, 12, 16.8);
         }},
        {32819, [](const Pen& g) { g.Line(6, 17, 18, 17); }}, // minimise
        {57665,                                               // exit: the power sign
         [](const Pen& g) {
             g.Arc(12, 13, 8, 60, -300);
             g.Line(12, 3, 12, 11.5);
         }},
        // Classroom pane.
        {32770, // seats: two people
         [](const Pen& g) {
             g.Circle(9, 8, 3.3);
             QPainterPath a;
             a.moveTo(3, 20);
             a.cubicTo(3, 15.5, 5.8, 13.5, 9, 13.5);
             a.cubicTo(12.2, 13.5, 15, 15.5, 15, 20);
             g.Stroke(a);
             g.Circle(16.5, 8.8, 2.7);
             QPainterPath b;
             b.moveTo(16.2, 13.3);
             b.cubicTo(19.2, 13.3, 21.2, 15.3, 21.2, 19);
             g.Stroke(b);
         }},
        {32771, // courses: a tree of items
         [](const Pen& g) {
             g.RoundRect(3, 3.5, 6, 5, 1);
             g.RoundRect(12, 10, 9, 4.5, 1);
             g.RoundRect(12, 16.5, 9, 4.5, 1);
             g.Poly({{6, 8.5}, {6, 18.7}, {12, 18.7}});
             g.Line(6, 12.2, 12, 12.2);
         }},
        {32892, // sort
         [](const Pen& g) {
             g.Line(4, 6, 13, 6);
             g.Line(4, 11.5, 11, 11.5);
             g.Line(4, 17, 9, 17);
             g.Line(17.5, 4.5, 17.5, 19);
             g.Poly({{14.5, 16}, {17.5, 19}, {20.5, 16}});
         }},
        {32844, // start class: a bell
         [](const Pen& g) {
             QPainterPath b;
             b.moveTo(5.5, 17.5);
             b.lineTo(18.5, 17.5);
             b.cubicTo(17, 16, 16.8, 14.5, 16.8, 11.2);
             b.cubicTo(16.8, 8, 14.6, 5.6, 12, 5.6);
             b.cubicTo(9.4, 5.6, 7.2, 8, 7.2, 11.2);
             b.cubicTo(7.2, 14.5, 7, 16, 5.5, 17.5);
             b.closeSubpath();
             g.Stroke(b);
             g.Arc(12, 19.2, 2.2, 180, 180);
             g.Line(12, 3.2, 12, 5.6);
         }},
        {32860, // class information: a note
         [](const Pen& g) {
             g.Poly({{6, 3}, {14, 3}, {18.5, 7.5}, {18.5, 21}, {6, 21}}, true);
             g.Poly({{14, 3}, {14, 7.5}, {18.5, 7.5}}, false, 1.6);
             g.Line(9, 12, 15.5, 12, 1.8);
             g.Line(9, 16, 15.5, 16, 1.8);
         }},
        {32854, [](const Pen& g) { WithWaves(g, Monitor); }},
        {32825, [](const Pen& g) { WithWaves(g, Window); }},
        {32772, [](const Pen& g) { WithWaves(g, Camera); }},
        {32773, [](const Pen& g) { WithWaves(g, Microphone); }},
        {32789, Camera},
        {32813, [](const Pen& g) { WithPause(g, Camera); }},
        {32790, // record lesson
         [](const Pen& g) {
             g.Circle(12, 12, 8.5);
             QPainterPath dot;
             dot.addEllipse(QPointF(12, 12), 4.6, 4.6);
             g.p.fillPath(dot, Theme().record);
         }},
        {57601, // play a recorded lesson: a folder with a play mark
         [](const Pen& g) {
             QPainterPath f;
             f.moveTo(3, 7);
             f.cubicTo(3, 6, 3.5, 5.5, 4.5, 5.5);
             f.lineTo(9.5, 5.5);
             f.lineTo(11.5, 7.5);
             f.lineTo(19.5, 7.5);
             f.cubicTo(20.5, 7.5, 21, 8, 21, 9);
             f.lineTo(21, 18);
             f.cubicTo(21, 19, 20.5, 19.5, 19.5, 19.5);
             f.lineTo(4.5, 19.5);
             f.cubicTo(3.5, 19.5, 3, 19, 3, 18);
             f.closeSubpath();
             g.Stroke(f);
             QPainterPath t;
             t.moveTo(10.3, 10.3);
             t.lineTo(15.2, 13.3);
             t.lineTo(10.3, 16.3);
             t.closeSubpath();
             g.Fill(t);
         }},
        {32815, // pause lesson
         [](const Pen& g) {
             g.FillRoundRect(6.5, 5, 4, 14, 1.2);
             g.FillRoundRect(13.5, 5, 4, 14, 1.2);
         }},
        {32861, // find member
         [](const Pen& g) {
             g.Circle(10.5, 10.5, 6.2);
             g.Line(15.2, 15.2, 20.5, 20.5, 2.6);
         }},
        // Bottom pane.
        {32822, Microphone},
        {32821, // speaker
         [](const Pen& g) {
             g.Poly({{3.5, 9.5}, {7.5, 9.5}, {12.5, 5}, {12.5, 19}, {7.5, 14.5}, {3.5, 14.5}}, true);
             g.Arc(12.5, 12, 4, -50, 100, 1.8);
             g.Arc(12.5, 12, 7.5, -50, 100, 1.8);
         }},
        {32811, // play
         [](const Pen& g) {
             QPainterPath t;
             t.moveTo(8, 5.5);
             t.lineTo(18.5, 12);
             t.lineTo(8, 18.5);
             t.closeSubpath();
             g.Fill(t);
             g.Stroke(t, 1.6);
         }},
        {32812, [](const Pen& g) { g.FillRoundRect(6.5, 6.5, 11, 11, 2); }}, // stop
        // Marks that are no command.
        {kPerson, Person},
        {kClock,
         [](const Pen& g) {
             g.Circle(12, 12, 8.5);
             g.Poly({{12, 7}, {12, 12}, {15.5, 14}});
         }},
        {kChevronUp,
         [](const Pen& g) {
             g.Poly({{6.5, 14.5}, {12, 9}, {17.5, 14.5}}, false, 2.4);
         }},
        {kChevronDown,
         [](const Pen& g) {
             g.Poly({{6.5, 9.5}, {12, 15}, {17.5, 9.5}}, false, 2.4);
         }},
        {kCamera, Camera},
    };
    return table;
}

} // namespace

bool Draw(QPainter& p, int command, const QRectF& box, const QColor& colour)
{
    const auto& table = Table();
    const auto it = table.find(command);
    if (it == table.end())
        return false;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    it->second(Pen{p, colour});
    p.restore();
    return true;
}

void DrawLogo(QPainter& p, const QRectF& box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, Theme().accentTop);
    fill.setColorAt(1, Theme().accentBottom);
    QPainterPath square;
    const double r = box.width() * 0.26;
    square.addRoundedRect(box, r, r);
    p.fillPath(square, fill);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen ring(QColor(255, 255, 255), 2.6);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12.6), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QPointF(17.6, 6.4), 2.1, 2.1);
    p.restore();
}

} // namespace Glyphs
