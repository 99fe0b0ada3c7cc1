// What an option stores its value in. Each option holds one Value that parses
// the text the user typed, keeps the result (usually in a field of the
// caller's record) and can print it back.
#pragma once

#include <string>
#include <string_view>

namespace tovi::cli {

class Value {
 public:
  virtual ~Value() = default;

  // The current value as text. Read once when the option is declared, to
  // show as its default in the help screen.
  virtual std::string string() const = 0;
  // Parses and stores text. Returns why the text was refused, or an empty
  // string when it was taken.
  virtual std::string set(std::string_view text) = 0;
  // The value name in the help screen ("string", "int", "float"). "bool"
  // marks an option that needs no value: it stands alone or takes an
  // attached one (--name=false).
  virtual std::string type() const = 0;
};

// true/false, also written 1, t, T, TRUE, True and 0, f, F, FALSE, False.
class BoolValue final : public Value {
 public:
  // Stores into a bool of its own (for options that live outside any record).
  explicit BoolValue(std::string optionName) : name_(std::move(optionName)), dest_(&own_) {}
  BoolValue(std::string optionName, bool& dest) : name_(std::move(optionName)), dest_(&dest) {}
  BoolValue(const BoolValue&) = delete;
  BoolValue& operator=(const BoolValue&) = delete;

  std::string string() const override { return *dest_ ? "true" : "false"; }
  std::string set(std::string_view text) override;
  std::string type() const override { return "bool"; }

 private:
  std::string name_;
  bool own_ = false;
  bool* dest_;
};

class StringValue final : public Value {
 public:
  explicit StringValue(std::string& dest) : dest_(&dest) {}

  std::string string() const override { return *dest_; }
  std::string set(std::string_view text) override {
    dest_->assign(text);
    return {};
  }
  std::string type() const override { return "string"; }

 private:
  std::string* dest_;
};

}  // namespace tovi::cli
