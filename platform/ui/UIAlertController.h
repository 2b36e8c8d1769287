#pragma once

#include <string>
#include <vector>

#include "platform/ui/UIAlertAction.h"
#include "platform/ui/UIViewController.h"

namespace platform {

enum class UIAlertControllerStyle { ActionSheet, Alert };

// An alert with a title, a message and buttons. The presentation host shows it and, when the user
// picks a button, calls `tapAction`.
class UIAlertController : public UIViewController {
 public:
  static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::string title, std::string message,
                                                                     UIAlertControllerStyle style);

  const std::string& title() const { return m_title; }
  const std::string& message() const { return m_message; }
  UIAlertControllerStyle preferredStyle() const { return m_style; }
  const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return m_actions; }
  void addAction(std::shared_ptr<UIAlertAction> action) { m_actions.push_back(std::move(action)); }
  // The button taken when nobody can answer: the cancel-style one, else the first.
  std::shared_ptr<UIAlertAction> defaultAction() const;
  // What the person answers by leaving the alert without a button (the input ends at a terminal;
  // Escape, or closing the dialog, in a window): a notice with one button is taken as read, but a
  // choice between several stays unmade (nullptr: the alert is dismissed and no handler runs), so
  // a question is asked again rather than answered by a key nobody meant as an answer.
  std::shared_ptr<UIAlertAction> actionWhenLeftUnanswered() const;

  // The user picked `action`: the alert is dismissed, then the action's handler runs on the main
  // queue. An alert answers once; later taps are ignored.
  void tapAction(const std::shared_ptr<UIAlertAction>& action);
  bool isAnswered() const { return m_answered; }

  UIAlertController(std::string title, std::string message, UIAlertControllerStyle style)
      : m_title(std::move(title)), m_message(std::move(message)), m_style(style) {}

 private:
  std::string m_title;
  std::string m_message;
  UIAlertControllerStyle m_style;
  std::vector<std::shared_ptr<UIAlertAction>> m_actions;
  bool m_answered = false;
};

}  // namespace platform
