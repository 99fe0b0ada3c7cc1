#include "sources/x11_clipboard.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dynamic_library/shared_library.h"
#include "sources/formats/size_limit.h"
#include "text/escape_controls.h"

namespace tovi {

namespace {

using Clock = std::chrono::steady_clock;

// A clipboard's data, before more is known: most are small.
constexpr std::size_t firstBytes = 64 * 1024;

// libxcb allocates replies and events with malloc, so they go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Image types in the order they are asked for; any other image/* type the
// owner offers comes after these.
constexpr std::string_view preferredImageTypes[] = {
    "image/png", "image/jpeg", "image/webp", "image/gif", "image/bmp", "image/x-bmp", "image/x-ms-bmp",
    "image/tiff", "image/avif", "image/heic", "image/heif", "image/jxl", "image/svg+xml",
};

// A file manager's copied files come as text/uri-list, often alone: it is
// asked for last, so any plain text the owner also offers comes first.
constexpr std::string_view preferredTextTypes[] = {
    "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/uri-list",
};

}  // namespace

struct X11Clipboard::Connection {
  SharedLibrary library{"libxcb.so.1"};

  // Null until bindAll() has run; nothing below may call through these before it succeeds. The
  // types come from xcb's own header, so a call is checked as if it were linked.
  decltype(&xcb_connect) connect = nullptr;
  decltype(&xcb_disconnect) disconnect = nullptr;
  decltype(&xcb_connection_has_error) hasError = nullptr;
  decltype(&xcb_get_setup) getSetup = nullptr;
  decltype(&xcb_setup_roots_iterator) rootsIterator = nullptr;
  decltype(&xcb_screen_next) screenNext = nullptr;
  decltype(&xcb_generate_id) generateId = nullptr;
  decltype(&xcb_create_window) createWindow = nullptr;
  decltype(&xcb_intern_atom) internAtom = nullptr;
  decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
  decltype(&xcb_get_atom_name) getAtomName = nullptr;
  decltype(&xcb_get_atom_name_reply) getAtomNameReply = nullptr;
  decltype(&xcb_get_atom_name_name) atomNameText = nullptr;
  decltype(&xcb_get_atom_name_name_length) atomNameLength = nullptr;
  decltype(&xcb_get_selection_owner) getSelectionOwner = nullptr;
  decltype(&xcb_get_selection_owner_reply) getSelectionOwnerReply = nullptr;
  decltype(&xcb_convert_selection) convertSelection = nullptr;
  decltype(&xcb_delete_property) deleteProperty = nullptr;
  decltype(&xcb_get_property) getProperty = nullptr;
  decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
  decltype(&xcb_get_property_value) propertyValue = nullptr;
  decltype(&xcb_get_property_value_length) propertyValueLength = nullptr;
  decltype(&xcb_flush) flush = nullptr;
  decltype(&xcb_poll_for_event) pollForEvent = nullptr;
  decltype(&xcb_get_file_descriptor) fileDescriptor = nullptr;

  // Stays null until connect() has a working connection to hand over.
  xcb_connection_t* conn = nullptr;
  xcb_window_t window = 0;
  // Set once by connect(). `property` names the property on our window that answers are written
  // to, and `incr` is the type that marks a transfer in pieces.
  xcb_atom_t clipboard = 0, targets = 0, incr = 0, property = 0;
  // TARGETS, asked once: nothing until asked, empty when the owner offers
  // no list.
  std::optional<std::vector<std::pair<xcb_atom_t, std::string>>> offered;
  // Set when a wait for the owner ends without its event, and not cleared again: later conversions
  // then fail at once instead of waiting the timeout out once per type.
  bool ownerSilent = false;

  ~Connection() {
    // A failed connect() can end here with `disconnect` still unbound; conn is null then, which
    // keeps the call from happening. This body runs before the members are destroyed, so the
    // library is still there.
    if (conn) disconnect(conn);
  }

  // Stops at the first name that cannot be bound and returns false; connect() then reports the
  // library's error.
  bool bindAll() {
    return library.bind(connect, "xcb_connect") && library.bind(disconnect, "xcb_disconnect") &&
           library.bind(hasError, "xcb_connection_has_error") && library.bind(getSetup, "xcb_get_setup") &&
           library.bind(rootsIterator, "xcb_setup_roots_iterator") && library.bind(screenNext, "xcb_screen_next") &&
           library.bind(generateId, "xcb_generate_id") && library.bind(createWindow, "xcb_create_window") &&
           library.bind(internAtom, "xcb_intern_atom") && library.bind(internAtomReply, "xcb_intern_atom_reply") &&
           library.bind(getAtomName, "xcb_get_atom_name") &&
           library.bind(getAtomNameReply, "xcb_get_atom_name_reply") &&
           library.bind(atomNameText, "xcb_get_atom_name_name") &&
           library.bind(atomNameLength, "xcb_get_atom_name_name_length") &&
           library.bind(getSelectionOwner, "xcb_get_selection_owner") &&
           library.bind(getSelectionOwnerReply, "xcb_get_selection_owner_reply") &&
           library.bind(convertSelection, "xcb_convert_selection") &&
           library.bind(deleteProperty, "xcb_delete_property") && library.bind(getProperty, "xcb_get_property") &&
           library.bind(getPropertyReply, "xcb_get_property_reply") &&
           library.bind(propertyValue, "xcb_get_property_value") &&
           library.bind(propertyValueLength, "xcb_get_property_value_length") && library.bind(flush, "xcb_flush") &&
           library.bind(pollForEvent, "xcb_poll_for_event") &&
           library.bind(fileDescriptor, "xcb_get_file_descriptor");
  }

  // One round trip to the server. A failed reply gives XCB_ATOM_NONE, which is 0, so callers can
  // test the result as a boolean.
  xcb_atom_t atom(std::string_view name, bool onlyIfExists = false) {
    Reply<xcb_intern_atom_reply_t> reply(internAtomReply(
        conn, internAtom(conn, onlyIfExists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  bool ownerPresent() {
    Reply<xcb_get_selection_owner_reply_t> reply(
        getSelectionOwnerReply(conn, getSelectionOwner(conn, clipboard), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
  }

  // The next event that match accepts, or null at the deadline or when the
  // connection breaks. Other events are dropped.
  template <typename Match>
  Reply<xcb_generic_event_t> waitFor(Clock::time_point deadline, Match match) {
    // xcb holds requests back in its own buffer; without the flush the owner might never see what
    // we are about to wait for.
    flush(conn);
    for (;;) {
      // The queue is emptied before polling, because xcb may have read events off the socket while
      // fetching a reply, and poll() would not report those.
      while (xcb_generic_event_t* raw = pollForEvent(conn)) {
        Reply<xcb_generic_event_t> event(raw);
        if (match(event.get())) return event;
      }
      // Checked after the queue is empty, so an event that arrived before the connection broke is
      // still delivered.
      if (hasError(conn)) return nullptr;
      // Rounds down to whole milliseconds: with 0.6 ms left this is 0 and the wait ends, rather
      // than spinning on a zero timeout.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return nullptr;
      // The result of poll() is not needed: after data, a timeout or a signal, the loop looks at
      // the queue and the deadline again.
      pollfd pfd{fileDescriptor(conn), POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(left));
    }
  }

  // Reads our property whole and deletes it, appending it to `data`. False
  // when it does not exist or grows beyond what memory allows.
  bool takeProperty(xcb_atom_t* type, MappedBuffer& data) {
    std::uint32_t offset = 0;  // in 32-bit units
    constexpr std::uint32_t chunk = 1u << 20;
    for (;;) {
      Reply<xcb_get_property_reply_t> reply(getPropertyReply(
          conn, getProperty(conn, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, chunk), nullptr));
      if (!reply || reply->type == XCB_ATOM_NONE) return false;
      *type = reply->type;
      const int length = propertyValueLength(reply.get());
      if (length > 0) {
        if (static_cast<std::size_t>(length) > data.room()) return false;
        data.append(static_cast<const std::uint8_t*>(propertyValue(reply.get())),
                    static_cast<std::size_t>(length));
      }
      if (reply->bytes_after == 0) return true;
      offset += static_cast<std::uint32_t>(length) / 4;
    }
  }

  // Asks the owner for the clipboard in the given type. Nothing when it
  // refuses, does not answer in time, or the transfer breaks off. The
  // data goes to pages of its own that grow without a copy (an owner
  // announces no size it can be trusted with), so a text of hundreds of
  // megabytes is held once, and given back whole when it is dropped.
  std::optional<PictureBytes> convert(xcb_atom_t target) {
    if (ownerSilent) return std::nullopt;
    deleteProperty(conn, window, property);
    convertSelection(conn, window, clipboard, target, property, XCB_CURRENT_TIME);
    auto notify = waitFor(Clock::now() + answerTimeout, [&](xcb_generic_event_t* e) {
      if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
      auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
      return n->requestor == window && n->selection == clipboard;
    });
    if (!notify) {
      ownerSilent = true;
      return std::nullopt;
    }
    auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(notify.get());
    if (n->property == XCB_ATOM_NONE) return std::nullopt;

    xcb_atom_t type = XCB_ATOM_NONE;
    MappedBuffer data(firstBytes, pictureMemoryBudget());
    if (!takeProperty(&type, data)) return std::nullopt;
    if (type != incr) return data.release();

    // INCR: deleting the property asked for the first chunk; each new value
    // is one chunk, and an empty one ends the transfer.
    MappedBuffer whole(firstBytes, pictureMemoryBudget());
    for (;;) {
      auto event = waitFor(Clock::now() + answerTimeout, [&](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        return p->window == window && p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!event) {
        ownerSilent = true;
        return std::nullopt;
      }
      const std::size_t before = whole.size();
      if (!takeProperty(&type, whole)) {
        // Past the budget; or a stale notification: nothing there yet.
        if (whole.room() == 0 || whole.size() > before) return std::nullopt;
        continue;
      }
      if (whole.size() == before) return whole.release();
    }
  }

  // The offered types among `wanted`, in the order of `wanted`.
  template <std::size_t N>
  std::vector<xcb_atom_t> offeredIn(const std::string_view (&wanted)[N]) {
    std::vector<xcb_atom_t> atoms;
    // The outer loop sets the order: an owner listing image/jpeg before image/png still gives PNG
    // first.
    for (std::string_view want : wanted) {
      for (const auto& [atom, name] : offeredTypes()) {
        if (name == want) atoms.push_back(atom);
      }
    }
    return atoms;
  }

  // The clipboard in the first of `targets` that converts to something.
  PictureBytes firstNonEmpty(const std::vector<xcb_atom_t>& targets) {
    for (xcb_atom_t target : targets) {
      std::optional<PictureBytes> data = convert(target);
      if (data && !data->empty()) return std::move(*data);
    }
    return {};
  }

  const std::vector<std::pair<xcb_atom_t, std::string>>& offeredTypes() {
    if (offered) return *offered;
    offered.emplace();
    const std::optional<PictureBytes> list = convert(targets);
    if (!list) return *offered;
    const std::size_t count = list->size / 4;
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      xcb_atom_t a;
      std::memcpy(&a, list->data.get() + 4 * i, 4);
      cookies.push_back(getAtomName(conn, a));
    }
    for (std::size_t i = 0; i < count; ++i) {
      xcb_atom_t a;
      std::memcpy(&a, list->data.get() + 4 * i, 4);
      Reply<xcb_get_atom_name_reply_t> name(getAtomNameReply(conn, cookies[i], nullptr));
      if (name) offered->emplace_back(a, std::string(atomNameText(name.get()), atomNameLength(name.get())));
    }
    return *offered;
  }
};

std::unique_ptr<X11Clipboard> X11Clipboard::connect(const std::string& display, std::string& error) {
  auto c = std::make_unique<Connection>();
  if (!c->library.loaded() || !c->bindAll()) {
    error = c->library.error();
    return nullptr;
  }
  if (display.empty()) {
    error = "no X11 display (DISPLAY is not set)";
    return nullptr;
  }
  int screenNumber = 0;
  xcb_connection_t* conn = c->connect(display.c_str(), &screenNumber);
  if (c->hasError(conn)) {
    // xcb_connect returns an object even on failure, and it must be released here: c does not hold
    // it yet, so its destructor would not.
    c->disconnect(conn);
    error = "cannot open X11 display \"" + escapeControls(display) + "\"";
    return nullptr;
  }
  c->conn = conn;
  xcb_screen_iterator_t it = c->rootsIterator(c->getSetup(conn));
  // Stops on the last screen if the number is too high: with 2 screens and number 5, it advances
  // once.
  for (int i = 0; i < screenNumber && it.rem > 1; ++i) c->screenNext(&it);
  const xcb_window_t root = it.data->root;

  c->window = c->generateId(conn);
  // convert() depends on this mask: without it no PropertyNotify would arrive and INCR transfers
  // would time out.
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  c->createWindow(conn, XCB_COPY_FROM_PARENT, c->window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                  XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  c->clipboard = c->atom("CLIPBOARD");
  c->targets = c->atom("TARGETS");
  c->incr = c->atom("INCR");
  c->property = c->atom("TOVI_SELECTION");
  if (c->hasError(conn) || !c->clipboard || !c->targets || !c->incr || !c->property) {
    error = "cannot open X11 display \"" + escapeControls(display) + "\"";
    return nullptr;
  }
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(c)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Connection> connection) : c_(std::move(connection)) {}
// Defined here, where Connection is complete, as destroying the unique_ptr requires.
X11Clipboard::~X11Clipboard() = default;

PictureBytes X11Clipboard::readImage() {
  if (!c_->ownerPresent()) return {};
  const auto& offered = c_->offeredTypes();
  std::vector<xcb_atom_t> order = c_->offeredIn(preferredImageTypes);
  for (const auto& [atom, name] : offered) {
    const bool preferred = std::find(std::begin(preferredImageTypes), std::end(preferredImageTypes), name) !=
                           std::end(preferredImageTypes);
    if (name.starts_with("image/") && !preferred) order.push_back(atom);
  }
  return c_->firstNonEmpty(order);
}

PictureBytes X11Clipboard::readText() {
  if (!c_->ownerPresent()) return {};
  std::vector<xcb_atom_t> order = c_->offeredIn(preferredTextTypes);
  // An owner that cannot list its types may still convert to text.
  if (c_->offeredTypes().empty()) order = {c_->atom("UTF8_STRING"), XCB_ATOM_STRING};
  return c_->firstNonEmpty(order);
}

// Asks for the owner again, so one that has since gone is not reported as silent.
bool X11Clipboard::ownerDidNotAnswer() { return c_->ownerSilent && c_->ownerPresent(); }

}  // namespace tovi
