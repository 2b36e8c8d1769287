/*
 * Turns a line-based text description of a screen into records, and later those records into live
 * views. Loading reads a file from the bundle's resources and passes its text to the parser, which
 * stops at the first bad line and returns either a complete storyboard or null with an error.
 * Instantiation then replays the records without checking them again. It relies on what parsing
 * has established: known kinds, unique view names, parents listed before their children, and
 * references that resolve. A looser check in the parser therefore means a null view or a throwing
 * map lookup later.
 */
#include "platform/ui/UIStoryboard.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/foundation/NSBundle.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"

namespace platform {

namespace {
// The whole word must be consumed, so "12" passes and "12px" does not. An empty word needs its own
// test because strtod then stops at the start, which is also the end. `number` is overwritten even
// on failure.
bool parseNumber(const std::string& word, double& number) {
  char* end = nullptr;
  number = std::strtod(word.c_str(), &end);
  return !word.empty() && end == word.c_str() + word.size();
}

// Returns null for an unknown kind, which the parser uses as its test of validity, so a kind added
// here is accepted and instantiated alike.
std::shared_ptr<UIView> makeView(const std::string& kind) {
  if (kind == "view")
    return std::make_shared<UIView>();
  if (kind == "imageView")
    return std::make_shared<UIImageView>();
  if (kind == "progressView")
    return std::make_shared<UIProgressView>();
  if (kind == "label")
    return std::make_shared<UILabel>();
  if (kind == "textView")
    return std::make_shared<UITextView>();
  if (kind == "scrollView")
    return std::make_shared<UIScrollView>();
  return nullptr;
}

// The mask that `parts` ("width,top") names; false, with `error` saying why, for a malformed one.
bool parseAutoresizing(const std::string& parts, UIViewAutoresizing& mask, std::string& error) {
  static const std::map<std::string, UIViewAutoresizing> kParts = {
      {"left", UIViewAutoresizingFlexibleLeftMargin},
      {"width", UIViewAutoresizingFlexibleWidth},
      {"right", UIViewAutoresizingFlexibleRightMargin},
      {"top", UIViewAutoresizingFlexibleTopMargin},
      {"height", UIViewAutoresizingFlexibleHeight},
      {"bottom", UIViewAutoresizingFlexibleBottomMargin},
  };
  mask = UIViewAutoresizingNone;
  std::istringstream list(parts);
  std::string part;
  bool any = false;
  while (std::getline(list, part, ',')) {
    const auto found = kParts.find(part);
    if (found == kParts.end()) {
      error = "autoresize: '" + part + "' is none of left, width, right, top, height, bottom";
      return false;
    }
    // Each part has a bit of its own, so an overlap can only mean a repeat, as in "width,width".
    if (mask & found->second) {
      error = "autoresize: '" + part + "' twice";
      return false;
    }
    mask |= found->second;
    any = true;
  }
  // getline yields no empty last part, so "width," leaves the loop looking like "width" and its
  // comma has to be caught here. An empty `parts` never enters the loop, and testing `any` first
  // keeps back() off an empty string.
  if (!any || parts.back() == ',') {
    error = "autoresize: expected parts joined by commas, as in autoresize=width,top";
    return false;
  }
  return true;
}
}  // namespace

std::shared_ptr<UIStoryboard> UIStoryboard::parse(const std::string& text,
                                                  const std::string& fileName,
                                                  std::string& error) {
  auto storyboard = std::make_shared<UIStoryboard>();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // Captures `number` by reference, so the message carries the line being read at the time of the
  // call, counted from 1.
  auto fail = [&](const std::string& why) {
    error = fileName + ":" + std::to_string(number) + ": " + why;
    return nullptr;
  };
  // Holds only the views read so far, which is how `in` and `constraint` are limited to views
  // above them.
  std::map<std::string, bool> names;
  // Views named as labels before they are made: checked once every view is known.
  std::vector<std::pair<int, std::string>> labellingViews;
  bool haveStringTable = false;
  while (std::getline(lines, line)) {
    ++number;
    // The cut comes before any attribute is read, so a '#' ends a `text=` value too: "text=Item
    // #1" keeps only "Item ".
    const std::string content = line.substr(0, line.find('#'));
    std::istringstream words(content);
    std::string kind;
    if (!(words >> kind))
      continue;
    if (kind == "constraint") {
      ConstraintLine constraint;
      std::string constant;
      if (!(words >> constraint.name >> constraint.attribute >> constraint.view >> constant) ||
          !parseNumber(constant, constraint.constant))
        return fail("expected: constraint NAME width|height VIEW CONSTANT");
      if (constraint.attribute != "width" && constraint.attribute != "height")
        return fail("a constraint is on width or height, not '" + constraint.attribute + "'");
      if (!names.count(constraint.view))
        return fail("no view named '" + constraint.view + "' above this line");
      storyboard->m_constraints.push_back(constraint);
      continue;
    }
    if (kind == "strings") {
      std::string extra;
      if (!(words >> storyboard->m_stringTable) || words >> extra)
        return fail("expected: strings TABLE");
      // The second name has already replaced the first, which does no harm because failing
      // discards the storyboard.
      if (haveStringTable)
        return fail("a second 'strings' line");
      // A table is a file of the bundle's own strings folders, never a path out of them.
      if (storyboard->m_stringTable.find('/') != std::string::npos ||
          storyboard->m_stringTable.front() == '.')
        return fail("a string table is named, not given by a path: '" + storyboard->m_stringTable +
                    "'");
      haveStringTable = true;
      continue;
    }
    // The view made here is dropped at once; only whether the kind is known matters.
    if (!makeView(kind))
      return fail("unknown kind '" + kind + "'");
    ViewLine view;
    view.kind = kind;
    std::string x, y, width, height;
    if (!(words >> view.name >> x >> y >> width >> height) || !parseNumber(x, view.x) ||
        !parseNumber(y, view.y) || !parseNumber(width, view.width) ||
        !parseNumber(height, view.height))
      return fail("expected: " + kind + " NAME X Y WIDTH HEIGHT");
    if (names.count(view.name))
      return fail("a second view named '" + view.name + "'");
    std::string word;
    while (words >> word) {
      if (word == "in") {
        // The view's own name is not registered yet, so it cannot be its own parent and the
        // nesting cannot form a cycle.
        if (!(words >> view.parent) || !names.count(view.parent))
          return fail("'in' names no view above this line");
      } else if (word == "hidden") {
        view.hidden = true;
      } else if (word.rfind("restoration=", 0) == 0) {
        // rfind from position 0 matches only a prefix, and the number given to substr is that
        // prefix's length, here the 12 characters of "restoration=".
        view.restorationIdentifier = word.substr(12);
      } else if (word.rfind("autoresize=", 0) == 0) {
        // Zero can stand for "not given" because a successful parse sets at least one bit.
        if (view.autoresizingMask != 0)
          return fail("a second 'autoresize='");
        std::string why;
        UIViewAutoresizing mask = UIViewAutoresizingNone;
        if (!parseAutoresizing(word.substr(11), mask, why))
          return fail(why);
        view.autoresizingMask = mask;
      } else if (word.rfind("accessibilityLabel=", 0) == 0) {
        view.accessibilityLabelKey = word.substr(19);
        if (view.accessibilityLabelKey.empty())
          return fail("accessibilityLabel= names no string key");
      } else if (word.rfind("accessibilityLabelledBy=", 0) == 0) {
        view.accessibilityLabelledBy = word.substr(24);
        if (view.accessibilityLabelledBy.empty() || view.accessibilityLabelledBy == view.name)
          return fail("accessibilityLabelledBy= names no other view");
        labellingViews.emplace_back(number, view.accessibilityLabelledBy);
      } else if (word.rfind("text=", 0) == 0) {
        std::string rest;
        std::getline(words, rest);
        // The stream stopped at the first space, so the rest is appended with its spacing intact.
        // Anything after `text=` is text: "text=Hi hidden" shows "Hi hidden" and hides nothing.
        view.text = word.substr(5) + rest;
        break;
      } else {
        return fail("unknown attribute '" + word + "'");
      }
    }
    // Both sides must agree: the first view has no parent, and each later one names its own,
    // leaving exactly one root.
    if (storyboard->m_views.empty() != view.parent.empty())
      return fail(view.parent.empty() ? "only the first view stands without 'in PARENT'"
                                      : "the first view is the root and has no parent");
    names[view.name] = true;
    storyboard->m_views.push_back(view);
  }
  if (storyboard->m_views.empty())
    return fail("no views");
  for (const auto& [where, name] : labellingViews) {
    if (!names.count(name)) {
      // Points the message back at the line that made the reference rather than the last line
      // read.
      number = where;
      return fail("accessibilityLabelledBy= names no view of this file: '" + name + "'");
    }
  }
  return storyboard;
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name,
                                                               std::string& error) {
  const std::string path =
      NSBundle::mainBundle()->resourceDirectory() + "/interfaces/" + name + ".storyboard";
  std::ifstream file(path);
  if (!file) {
    error = path + ": cannot be read";
    return nullptr;
  }
  std::stringstream text;
  text << file.rdbuf();
  // The full path serves as the file name in parse errors.
  return parse(text.str(), path, error);
}

void UIStoryboard::instantiateInto(UIViewController& controller) const {
  const auto bundle = NSBundle::mainBundle();
  std::map<std::string, std::shared_ptr<UIView>> views;
  for (const ViewLine& line : m_views) {
    auto view = makeView(line.kind);
    // The frame is set before the view has subviews or a superview, so described frames are kept
    // as written and the mask acts only on later size changes.
    view->setFrame(CGRect{{line.x, line.y}, {line.width, line.height}});
    view->setAutoresizingMask(line.autoresizingMask);
    view->setHidden(line.hidden);
    view->setRestorationIdentifier(line.restorationIdentifier);
    if (!line.accessibilityLabelKey.empty())
      view->setAccessibilityLabel(
          bundle->localizedStringForKey(line.accessibilityLabelKey, "", m_stringTable));
    if (auto label = std::dynamic_pointer_cast<UILabel>(view))
      label->setText(line.text);
    if (auto textView = std::dynamic_pointer_cast<UITextView>(view))
      textView->setText(line.text);
    if (line.parent.empty())
      controller.setView(view);
    else
      views.at(line.parent)->addSubview(view);
    views[line.name] = view;
    // The controller is called while later views, labelling links and constraints are still to
    // come, so an override cannot count on the full hierarchy.
    controller.setOutlet(line.name, view);
  }
  // Needs a second pass because the labelling view may be described below the one it names.
  for (const ViewLine& line : m_views) {
    if (!line.accessibilityLabelledBy.empty())
      views.at(line.name)->setAccessibilityLabelledBy(views.at(line.accessibilityLabelledBy));
  }
  for (const ConstraintLine& line : m_constraints) {
    auto view = views.at(line.view);
    auto constraint = std::make_shared<NSLayoutConstraint>(
        view,
        line.attribute == "width" ? NSLayoutConstraint::Attribute::Width
                                  : NSLayoutConstraint::Attribute::Height,
        line.constant);
    // The view's list keeps the constraint alive after this loop, so an outlet need not own it.
    view->addConstraint(constraint);
    controller.setOutlet(line.name, constraint);
  }
}

}  // namespace platform
