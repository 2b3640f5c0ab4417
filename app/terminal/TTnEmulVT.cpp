/*
 * Emulates a terminal by feeding libvterm and painting the cells it keeps. Bytes from the
 * transport go through onReceived() and writeText() into libvterm, whose callbacks record
 * scrolled-off rows, cursor visibility and replies in Impl and ask for repaints. Keys take the
 * opposite way: libvterm encodes them, output() collects the bytes in pendingOutput, and
 * flushOutput() sends them if there is a connection. Painting reads through viewCell(), which
 * joins the scroll-back and the live screen by scrollOffset. startSession() needs a host set
 * beforehand and begins with a cleared screen.
 */
#include "app/terminal/TTnEmulVT.h"
#include "app/terminal/TelnetClientTransport.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include <vterm.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace bl {

namespace {

// The VGA colours: 0-7 normal, 8-15 bright (bold text in colours 0-7 shows the bright one).
constexpr QRgb kPalette[16] = {
    0xff000000, 0xffaa0000, 0xff00aa00, 0xffaa5500, 0xff0000aa, 0xffaa00aa, 0xff00aaaa, 0xffaaaaaa,
    0xff555555, 0xffff5555, 0xff55ff55, 0xffffff55, 0xff5555ff, 0xffff55ff, 0xff55ffff, 0xffffffff,
};

// libvterm puts this value in the first character slot of such a cell. It is not a character, so
// it must be filtered out before cellChars() converts the slot to text.
constexpr uint32_t kWideContinuation = 0xffffffffu; // right half of a double-width character

VTermColor rgbColor(QRgb rgb) {
    VTermColor c;
    vterm_color_rgb(&c, static_cast<uint8_t>(qRed(rgb)), static_cast<uint8_t>(qGreen(rgb)),
                    static_cast<uint8_t>(qBlue(rgb)));
    return c;
}

// An empty cell counts as a space, so that the columns of a row keep their places. Otherwise the
// cell holds a base character and perhaps combining marks, ended by a zero unless all slots are
// used.
QString cellChars(const VTermScreenCell &cell) {
    if (cell.chars[0] == 0)
        return QStringLiteral(" ");
    QString s;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        s += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cell.chars[i]), 1);
    return s;
}

QString cellsText(const VTermScreenCell *cells, int count) {
    QString s;
    for (int c = 0; c < count; ++c) {
        if (cells[c].chars[0] == kWideContinuation)
            continue;
        s += cellChars(cells[c]);
    }
    // Blank cells fill a row up to its full width, so they are cut off here: "ls" in an otherwise
    // empty row comes back as "ls". Spaces that the host itself wrote at the end go too.
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

// Keys with a fixed sequence of their own; libvterm knows the VT100's (and the cursor-key
// application mode the box's programs switch on).
VTermKey specialKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        // Qt numbers the function keys consecutively, so F5 gives VTERM_KEY_FUNCTION(5).
        if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
            return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
        return VTERM_KEY_NONE;
    }
}

// The control character that Ctrl plus this key gives on a VT100 keyboard, or -1.
int controlByte(int key) {
    // Ctrl+A gives 1 and Ctrl+C gives 3, the ASCII control codes in the order of the letters.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    switch (key) {
    case Qt::Key_At:
    case Qt::Key_Space:
        return 0;
    case Qt::Key_BracketLeft:
        return 0x1b;
    case Qt::Key_Backslash:
        return 0x1c;
    case Qt::Key_BracketRight:
        return 0x1d;
    case Qt::Key_AsciiCircum:
        return 0x1e;
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
        return 0x1f;
    case Qt::Key_Question:
        return 0x7f;
    default:
        return -1;
    }
}

} // namespace

// The emulator's state, kept here so that the libvterm types stay in this source. The screen and
// state pointers belong to vt and are released with it.
struct TTnEmulVT::Impl {
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    VTermState *state = nullptr;
    // Rows that left the top of the screen, oldest first; the newest is at the back, directly
    // above the live screen.
    std::deque<std::vector<VTermScreenCell>> scrollback;
    // How many rows the view is moved back; 0 shows the live screen. It must stay between 0 and
    // scrollback.size(), because viewCell() computes its index from it unchecked.
    int scrollOffset = 0;
    // Wheel movement that has not yet added up to a whole row.
    int wheelRemainder = 0;
    bool cursorVisible = true;
    // Bytes libvterm wants sent to the host, both encoded keys and replies to queries, waiting for
    // flushOutput().
    QByteArray pendingOutput;
    QString host;
    // Owned by the widget as its Qt parent, not by this struct.
    TerminalTransport *transport = nullptr;
    QFont font;
    QFont boldFont;
    int baseline = 0;

    VTermScreenCell liveCell(int row, int col) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
        return cell;
    }

    // What the view shows at (row, col): scroll-back rows above the live screen.
    VTermScreenCell viewCell(int row, int col) const {
        // With 200 stored rows and an offset of 5, view rows 0 to 4 show stored rows 195 to 199,
        // and view row 5 shows live row 0.
        if (row < scrollOffset) {
            const auto &line = scrollback[scrollback.size() - static_cast<size_t>(scrollOffset) +
                                          static_cast<size_t>(row)];
            if (col < static_cast<int>(line.size()))
                return line[static_cast<size_t>(col)];
            return VTermScreenCell{};
        }
        return liveCell(row - scrollOffset, col);
    }

    // Takes a copy because the conversion at the end rewrites the colour in place. The default
    // colours are tested first; indexes below 16 come from kPalette, and the rest is left to
    // libvterm.
    QColor resolve(VTermColor c) const {
        if (VTERM_COLOR_IS_DEFAULT_FG(&c))
            return QColor::fromRgb(DefaultForeground);
        if (VTERM_COLOR_IS_DEFAULT_BG(&c))
            return QColor::fromRgb(DefaultBackground);
        if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16)
            return QColor::fromRgb(kPalette[c.indexed.idx]);
        vterm_screen_convert_color_to_rgb(screen, &c);
        return QColor(c.rgb.red, c.rgb.green, c.rgb.blue);
    }

    TerminalCell describe(const VTermScreenCell &cell) const {
        TerminalCell out;
        out.text = cell.chars[0] == kWideContinuation ? QString() : cellChars(cell);
        out.bold = cell.attrs.bold;
        out.underline = cell.attrs.underline != 0;
        out.reverse = cell.attrs.reverse;
        out.foreground = resolve(cell.fg);
        out.background = resolve(cell.bg);
        // The swap is done here, after both colours are resolved, so callers can use the two as
        // they are and must not apply reverse again.
        if (out.reverse)
            std::swap(out.foreground, out.background);
        return out;
    }

    // --- libvterm screen callbacks ---
    static int damage(VTermRect, void *user) {
        // The changed area is not used: the whole widget is marked for repaint, and Qt merges
        // several such requests into one paint.
        static_cast<TTnEmulVT *>(user)->update();
        return 1;
    }
    static int moverect(VTermRect, VTermRect, void *user) {
        static_cast<TTnEmulVT *>(user)->update();
        return 1;
    }
    static int movecursor(VTermPos, VTermPos, int visible, void *user) {
        auto *self = static_cast<TTnEmulVT *>(user);
        self->d->cursorVisible = visible != 0;
        self->update();
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue *val, void *user) {
        auto *self = static_cast<TTnEmulVT *>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) {
            self->d->cursorVisible = val->boolean != 0;
            self->update();
        }
        return 1;
    }
    static int ringBell(void *user) {
        emit static_cast<TTnEmulVT *>(user)->bell();
        return 1;
    }
    static int pushline(int cols, const VTermScreenCell *cells, void *user) {
        Impl &d = *static_cast<TTnEmulVT *>(user)->d;
        d.scrollback.emplace_back(cells, cells + cols);
        // The oldest row is dropped beyond the limit, which keeps a long session from using ever
        // more memory.
        if (d.scrollback.size() > static_cast<size_t>(ScrollbackRows))
            d.scrollback.pop_front();
        // A view into the scroll-back stays on the rows it shows.
        if (d.scrollOffset > 0)
            d.scrollOffset = std::min(d.scrollOffset + 1, static_cast<int>(d.scrollback.size()));
        return 1;
    }
    static int popline(int, VTermScreenCell *, void *) {
        return 0; // the screen never grows
    }
    static void output(const char *s, size_t len, void *user) {
        // Bytes are only collected here, since this runs in the middle of a libvterm call; sending
        // waits until that call has returned.
        static_cast<TTnEmulVT *>(user)->d->pendingOutput.append(s, static_cast<qsizetype>(len));
    }
    static const VTermScreenCallbacks callbacks;
};

// The entries are matched by position, so their order must be that of libvterm's struct. The null
// entry is the resize callback.
const VTermScreenCallbacks TTnEmulVT::Impl::callbacks = {
    &damage, &moverect, &movecursor, &settermprop, &ringBell, nullptr, &pushline, &popline,
};

TTnEmulVT::TTnEmulVT(QWidget *parent, std::unique_ptr<TerminalTransport> transport)
    : QWidget(parent), d(std::make_unique<Impl>()) {
    setObjectName(QStringLiteral("TnEmulVT1"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background for this widget, so paintEvent() has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    if (!transport)
        transport = std::make_unique<TelnetClientTransport>();
    // Ownership passes from the smart pointer to Qt's parent-child tree, which deletes the
    // transport along with the widget.
    d->transport = transport.release();
    d->transport->setParent(this);
    connect(d->transport, &TerminalTransport::received, this, &TTnEmulVT::onReceived);
    connect(d->transport, &TerminalTransport::connected, this, &TTnEmulVT::sessionConnected);
    connect(d->transport, &TerminalTransport::failed, this, [this](const QString &message) {
        writeText("\r\nConnection failed: " + message.toUtf8() + "\r\n");
        emit sessionFailed(message);
    });
    connect(d->transport, &TerminalTransport::disconnected, this, [this] {
        writeText("\r\nConnection closed.\r\n");
        emit sessionClosed();
    });

    d->font = QFont(QStringLiteral("DejaVu Sans Mono"));
    d->font.setStyleHint(QFont::TypeWriter);
    d->font.setFixedPitch(true);
    d->font.setPixelSize(12);
    d->font.setKerning(false);
    d->boldFont = d->font;
    d->boldFont.setBold(true);
    const QFontMetrics fm(d->font);
    // Centres the font's height in the row and then goes down to the baseline. For a row of 16
    // pixels, a font height of 14 and an ascent of 11, that is 1 + 11 = 12.
    d->baseline = (LineHeight - fm.height()) / 2 + fm.ascent();

    d->vt = vterm_new(Rows, Columns);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Impl::output, this);
    d->state = vterm_obtain_state(d->vt);
    d->screen = vterm_obtain_screen(d->vt);
    // Callbacks and colours are in place before the reset below, so the first blank screen already
    // uses them.
    vterm_screen_set_callbacks(d->screen, &Impl::callbacks, this);
    const VTermColor fg = rgbColor(DefaultForeground);
    const VTermColor bg = rgbColor(DefaultBackground);
    vterm_state_set_default_colors(d->state, &fg, &bg);
    for (int i = 0; i < 16; ++i) {
        const VTermColor c = rgbColor(kPalette[i]);
        vterm_state_set_palette_color(d->state, i, &c);
    }
    vterm_state_set_bold_highbright(d->state, 1);
    vterm_screen_reset(d->screen, 1);

    writeText("Rapidterm\r\n");
}

TTnEmulVT::~TTnEmulVT() {
    // The transport is a child object, deleted by the base class after d is gone. Cutting the
    // connections first keeps a late signal from reaching handlers that use d.
    d->transport->disconnect(this);
    vterm_free(d->vt);
}

void TTnEmulVT::setHost(const QString &host) {
    d->host = host;
}

QString TTnEmulVT::host() const {
    return d->host;
}

void TTnEmulVT::startSession() {
    // Without a host no connection is tried, and the screen and focus are left as they are.
    if (d->host.isEmpty())
        return;
    clearScreen();
    d->transport->connectTo(d->host);
    writeText("Connecting to '" + d->host.toUtf8() + "'\r\n");
    setFocus(Qt::OtherFocusReason);
}

void TTnEmulVT::endSession() {
    d->transport->close();
}

bool TTnEmulVT::isConnected() const {
    return d->transport->isConnected();
}

void TTnEmulVT::sendBytes(const QByteArray &bytes) {
    if (d->transport->isConnected())
        d->transport->send(bytes);
}

TerminalTransport &TTnEmulVT::transport() const {
    return *d->transport;
}

void TTnEmulVT::writeText(const QByteArray &bytes) {
    // Even with nothing to write, the steps below still deliver held-back damage and waiting
    // replies.
    if (!bytes.isEmpty())
        vterm_input_write(d->vt, bytes.constData(), static_cast<size_t>(bytes.size()));
    vterm_screen_flush_damage(d->screen);
    // Answers to the terminal's queries (cursor position, device attributes) go back at once.
    flushOutput();
    update();
}

void TTnEmulVT::onReceived(const QByteArray &data) {
    // The screen takes the data before listeners hear of it. Replies to queries therefore go out
    // ahead of what a listener sends, and text a listener writes appears below the received text.
    writeText(data);
    emit dataAvailable(data);
}

void TTnEmulVT::flushOutput() {
    if (d->pendingOutput.isEmpty())
        return;
    // The buffer is emptied before sending, so a nested call cannot send the same bytes twice.
    // Without a connection sendBytes() drops them, and old replies do not pile up for a later
    // session.
    const QByteArray bytes = std::exchange(d->pendingOutput, {});
    sendBytes(bytes);
}

void TTnEmulVT::clearScreen() {
    // A hard reset also returns modes set by the last session's programs to their defaults.
    vterm_screen_reset(d->screen, 1);
    d->scrollback.clear();
    d->scrollOffset = 0;
    d->cursorVisible = true;
    // Replies meant for the previous host must not reach the next one.
    d->pendingOutput.clear();
    update();
}

// Reads the live screen even when the view is scrolled back; viewRowText() gives what the user
// sees.
QString TTnEmulVT::rowText(int row) const {
    if (row < 0 || row >= Rows)
        return {};
    std::vector<VTermScreenCell> cells;
    for (int c = 0; c < Columns; ++c)
        cells.push_back(d->liveCell(row, c));
    return cellsText(cells.data(), Columns);
}

TerminalCell TTnEmulVT::cellAt(int row, int column) const {
    if (row < 0 || row >= Rows || column < 0 || column >= Columns)
        return {};
    return d->describe(d->liveCell(row, column));
}

int TTnEmulVT::cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(d->state, &pos);
    return pos.row;
}

int TTnEmulVT::cursorColumn() const {
    VTermPos pos;
    vterm_state_get_cursorpos(d->state, &pos);
    return pos.col;
}

bool TTnEmulVT::cursorVisible() const {
    return d->cursorVisible;
}

int TTnEmulVT::scrollbackCount() const {
    return static_cast<int>(d->scrollback.size());
}

QString TTnEmulVT::scrollbackText(int index) const {
    if (index < 0 || index >= scrollbackCount())
        return {};
    const auto &line = d->scrollback[static_cast<size_t>(index)];
    return cellsText(line.data(), static_cast<int>(line.size()));
}

int TTnEmulVT::scrollOffset() const {
    return d->scrollOffset;
}

void TTnEmulVT::scrollView(int rows) {
    // A positive count moves back into older rows, a negative one towards the live screen. Steps
    // past either end stop there: offset 2 with -5 gives 0.
    const int offset = std::clamp(d->scrollOffset + rows, 0, scrollbackCount());
    if (offset != d->scrollOffset) {
        d->scrollOffset = offset;
        update();
    }
}

QString TTnEmulVT::viewRowText(int row) const {
    if (row < 0 || row >= Rows)
        return {};
    std::vector<VTermScreenCell> cells;
    for (int c = 0; c < Columns; ++c)
        cells.push_back(d->viewCell(row, c));
    return cellsText(cells.data(), Columns);
}

QColor TTnEmulVT::paletteColor(int index) {
    // An index out of range takes the nearest entry, so 20 gives colour 15 and -3 gives colour 0.
    return QColor::fromRgb(kPalette[std::clamp(index, 0, 15)]);
}

QSize TTnEmulVT::sizeHint() const {
    return {MarginLeft + Columns * CharWidth + MarginRight,
            MarginTop + Rows * LineHeight + MarginBottom};
}

void TTnEmulVT::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(DefaultBackground));

    VTermPos cursor;
    vterm_state_get_cursorpos(d->state, &cursor);
    // The cursor has its place on the live screen, so a view moved into the scroll-back does not
    // show it.
    const bool showCursor = d->cursorVisible && d->scrollOffset == 0;

    for (int row = 0; row < Rows; ++row) {
        const int y = MarginTop + row * LineHeight;
        for (int col = 0; col < Columns; ++col) {
            const VTermScreenCell cell = d->viewCell(row, col);
            // The left half has already painted both columns; filling this one would wipe out half
            // of the character.
            if (cell.chars[0] == kWideContinuation)
                continue;
            const int width = cell.width > 1 ? 2 : 1;
            const QRect box(MarginLeft + col * CharWidth, y, width * CharWidth, LineHeight);
            TerminalCell look = d->describe(cell);
            const bool atCursor = showCursor && row == cursor.row && col == cursor.col;
            // With the focus the cursor is a block, made by exchanging the cell's two colours;
            // without it the cell gets an outline at the end instead.
            if (atCursor && hasFocus())
                std::swap(look.foreground, look.background);
            if (look.background != QColor::fromRgb(DefaultBackground))
                p.fillRect(box, look.background);
            if (cell.chars[0] != 0 && cell.chars[0] != ' ') {
                p.setPen(look.foreground);
                p.setFont(look.bold ? d->boldFont : d->font);
                // Cells are drawn one by one at computed positions, so the columns stay aligned
                // whatever the font's own advance widths are.
                p.drawText(box.left(), y + d->baseline, look.text);
            }
            if (look.underline) {
                p.setPen(look.foreground);
                p.drawLine(box.left(), y + LineHeight - 2, box.right(), y + LineHeight - 2);
            }
            if (atCursor && !hasFocus()) {
                p.setPen(QColor::fromRgb(DefaultForeground));
                // A one-pixel outline reaches one pixel past the rectangle's width and height, so
                // both are reduced to keep it inside the cell.
                p.drawRect(box.adjusted(0, 0, -1, -1));
            }
        }
    }
}

void TTnEmulVT::keyPressEvent(QKeyEvent *event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int key = event->key();

    // The view into the scroll-back; these keys stay here.
    if ((mods & Qt::ShiftModifier) && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // A page is one row less than the screen, so one row of the previous page stays visible.
        scrollView(key == Qt::Key_PageUp ? Rows - 1 : -(Rows - 1));
        event->accept();
        return;
    }

    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const VTermModifier altMod = alt ? VTERM_MOD_ALT : VTERM_MOD_NONE;

    // The order of the cases matters: special keys come before control codes and plain text, so
    // Ctrl with an arrow key sends the plain arrow sequence. Nothing is drawn for a key here; a
    // typed character appears when the host echoes it.
    if (const VTermKey vk = specialKey(key); vk != VTERM_KEY_NONE) {
        // A VT100 key sends the same bytes whatever Shift and Ctrl say.
        vterm_keyboard_key(d->vt, vk, VTERM_MOD_NONE);
    } else if (const int control = controlByte(key); ctrl && control >= 0) {
        vterm_keyboard_unichar(d->vt, static_cast<uint32_t>(control), altMod);
    } else if (const QString text = event->text(); !text.isEmpty()) {
        for (const char32_t c : text.toUcs4())
            vterm_keyboard_unichar(d->vt, static_cast<uint32_t>(c), altMod);
    } else {
        event->ignore(); // a lone modifier or a key a VT100 does not have
        return;
    }
    event->accept();
    // Typing returns a scrolled view to the live screen, where the result will appear.
    if (d->scrollOffset != 0) {
        d->scrollOffset = 0;
        update();
    }
    // The libvterm calls above have only filled pendingOutput; this sends the bytes.
    flushOutput();
}

void TTnEmulVT::wheelEvent(QWheelEvent *event) {
    // Three rows for each notch of the wheel.
    d->wheelRemainder += event->angleDelta().y();
    // A usual notch is 120 units, hence 40 for a row. Fine wheels report less, and the rest is
    // carried over: two steps of 30 give no row, then one row with 20 left. Division rounds
    // towards zero, so both directions behave alike.
    const int rows = d->wheelRemainder / 40;
    d->wheelRemainder -= rows * 40;
    scrollView(rows);
    event->accept();
}

void TTnEmulVT::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    // The cursor's shape depends on the focus, so a change of focus needs a repaint.
    update();
}

void TTnEmulVT::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace bl
