/*
 * Turns a fetched page into the text of the morph script, and reads what that script answers.
 * PageMorphScript fills the template's three slots with JSON string literals, so the page's HTML,
 * the generation and the marker reach the script as data and never as code. The caller runs the
 * result and hands back whatever comes out to PageMorphResultOf. Inside, the script answers
 * "stale" before changing anything when the prompt's answer is not the generation. It answers
 * "navigate" when the head or scripts differ or a new script would have to be inserted, and "done"
 * once the body matches and load has fired again.
 */
#include "desktop/browser/PageMorph.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace jov {
namespace {

// %1 the new page's HTML, %2 the generation, %3 the marker, each as a JSON string.
const char kScript[] = R"JS((function (html, generation, marker) {
  "use strict";
  if (String(window.prompt(marker, "")) !== generation) return "stale";
  var next = new DOMParser().parseFromString(html, "text/html");
  if (!document.head || !document.body || !next.head || !next.body) return "navigate";
  // What styles the page or runs in it: a change there is loaded anew. Scripts are never put in
  // again, as they would run twice or not at all.
  function fixed(doc) {
    var parts = [];
    for (var e = doc.head.firstElementChild; e; e = e.nextElementSibling)
      if (e.tagName !== "TITLE") parts.push(e.outerHTML);
    doc.body.querySelectorAll("script").forEach(function (s) { parts.push(s.outerHTML); });
    return parts.join("\n");
  }
  if (fixed(document) !== fixed(next)) return "navigate";

  var focused = document.activeElement, range = null;
  if (focused === document.body || focused === document.documentElement) focused = null;
  // The focused element holding the person's own unsent text: a field typed into, a list chosen in,
  // an editable region. A focused field that still shows what the server holds, a box or a button
  // follows the new page like any other.
  var notTyped = ["checkbox", "radio", "button", "submit", "reset", "image", "file", "hidden", "range", "color"];
  function edited(e) {
    if (e.isContentEditable) return true;
    if (e.tagName === "TEXTAREA" || (e.tagName === "INPUT" && notTyped.indexOf(e.type) < 0))
      return e.value !== e.defaultValue;
    if (e.tagName !== "SELECT") return false;
    for (var i = 0; i < e.options.length; i++)
      if (e.options[i].selected !== e.options[i].defaultSelected) return true;
    return false;
  }
  var active = focused && edited(focused) ? focused : null;
  if (focused) {
    try {
      if (typeof focused.selectionStart === "number")
        range = [focused.selectionStart, focused.selectionEnd, focused.selectionDirection];
    } catch (error) {}
  }
  function sameKind(a, b) {
    if (a.nodeType !== b.nodeType) return false;
    if (a.nodeType !== Node.ELEMENT_NODE) return true;
    return a.tagName === b.tagName && a.id === b.id && (a.tagName !== "INPUT" || a.type === b.type);
  }
  // The defaults come in everywhere, the person's field too: they stay what the server holds, so the
  // next refresh still tells the person's text from the server's.
  function attributes(cur, want) {
    for (var i = cur.attributes.length - 1; i >= 0; i--) {
      var name = cur.attributes[i].name;
      if (!want.hasAttribute(name)) cur.removeAttribute(name);
    }
    for (var j = 0; j < want.attributes.length; j++) {
      var a = want.attributes[j];
      if (cur.getAttribute(a.name) !== a.value) cur.setAttribute(a.name, a.value);
    }
  }
  // Attributes give only a control's default: what it shows is set as the new page would show it.
  // The person's own text in the focused element stays, whatever the page says it holds.
  function state(cur, want) {
    if (active && active.contains(cur)) return;
    if (cur.tagName === "INPUT") {
      if (cur.type === "checkbox" || cur.type === "radio") {
        var checked = want.hasAttribute("checked");
        if (cur.checked !== checked) cur.checked = checked;
      } else if (cur.type !== "file") {
        var value = want.getAttribute("value") || "";
        if (cur.value !== value) cur.value = value;
      }
    } else if (cur.tagName === "TEXTAREA") {
      if (cur.value !== want.value) cur.value = want.value;
    } else if (cur.tagName === "OPTION") {
      var selected = want.hasAttribute("selected");
      if (cur.selected !== selected) cur.selected = selected;
    }
  }
  // A part the new page has as it stands: only what its controls show may differ.
  var controls = "input, textarea, option";
  function sync(cur, want) {
    state(cur, want);
    var shown = cur.querySelectorAll(controls), wanted = want.querySelectorAll(controls);
    for (var i = 0; i < shown.length; i++) state(shown[i], wanted[i]);
  }
  function morph(cur, want) {
    if (cur.nodeType !== Node.ELEMENT_NODE) {
      if (cur.nodeValue !== want.nodeValue) cur.nodeValue = want.nodeValue;
      return;
    }
    if (cur.isEqualNode(want)) return sync(cur, want);
    attributes(cur, want);
    if (cur !== active || !cur.isContentEditable) children(cur, want);
    state(cur, want);
  }
  function children(cur, want) {
    var at = cur.firstChild;
    for (var n = want.firstChild; n; n = n.nextSibling) {
      var match = null;
      if (n.nodeType === Node.ELEMENT_NODE && n.id) {
        var found = document.getElementById(n.id);
        if (found && found.parentNode === cur && sameKind(found, n)) match = found;
      } else if (at && sameKind(at, n)) {
        match = at;
      }
      if (match === null) {
        if (n.nodeType === Node.ELEMENT_NODE && (n.tagName === "SCRIPT" || n.querySelector("script")))
          throw loadAnew;
        cur.insertBefore(document.importNode(n, true), at);
      } else {
        if (match === at) at = at.nextSibling;
        else cur.insertBefore(match, at);
        morph(match, n);
      }
    }
    while (at) {
      var rest = at.nextSibling;
      cur.removeChild(at);
      at = rest;
    }
  }
  if (document.title !== next.title) document.title = next.title;
  var loadAnew = {};
  try {
    morph(document.body, next.body);
  } catch (error) {
    if (error === loadAnew) return "navigate";
    throw error;
  }
  // An element moved by its id lost the focus on the way, a new value put the caret at its end: the
  // person is put back where they were.
  if (focused && focused.isConnected) {
    if (document.activeElement !== focused) focused.focus({preventScroll: true});
    if (range) {
      var length = focused.value.length, start = Math.min(range[0], length), end = Math.min(range[1], length);
      if (focused.selectionStart !== start || focused.selectionEnd !== end)
        try { focused.setSelectionRange(start, end, range[2]); } catch (error) {}
    }
  }
  // The page works out again what it works out as it loads; its handlers run in its own world.
  window.dispatchEvent(new Event("load"));
  return "done";
})(%1, %2, %3))JS";

// Makes a JSON string literal, quotes and escapes included, that JavaScript reads back as the same
// text. A QJsonDocument cannot hold a bare string, so the text goes into a one-element array and
// the brackets are cut off: a"b becomes ["a\"b"], then "a\"b".
QString JsonString(const QString& text) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

}  // namespace

// The generation goes in as text because the script compares it with String() of the prompt's
// answer: 42 becomes "42". One arg() call with three arguments fills all slots in a single pass,
// so a %2 or %3 inside the page's HTML is left as it is instead of being replaced by a later
// argument.
QString PageMorphScript(const QString& html, const QString& marker, quint64 generation) {
  return QString::fromLatin1(kScript).arg(JsonString(html), JsonString(QString::number(generation)),
                                          JsonString(marker));
}

// Only the exact texts done and stale count. Any other answer falls to Navigate, including a
// result that is not text and the empty text of a null QVariant, which Morphed receives when the
// renderer did not answer in time.
PageMorphResult PageMorphResultOf(const QVariant& answer) {
  const QString result = answer.toString();
  if (result == u"done") return PageMorphResult::Done;
  if (result == u"stale") return PageMorphResult::Stale;
  return PageMorphResult::Navigate;
}

}  // namespace jov
