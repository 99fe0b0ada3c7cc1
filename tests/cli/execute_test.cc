// The command-line library on a small command tree of its own:
//
//   app [--num/-n string] [--flag/-b] [--opt/-o[=X]] [--shared/-s] [--help]
//   app run [--local/-l]     (--shared and --help inherited)
//   app group sub            (group has no action)
#include "cli/execute.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tovi::cli {
namespace {

// The command tree described at the top, together with the variables its options write to and a
// record of what ran. The starting values differ from what the cases store: flag begins as true so
// that --flag=false shows, and num as "none" so that the empty value of --num= does. The option
// values and lambdas refer to these members, so a Tree must stay where it was built.
struct Tree {
  std::string num = "none";
  bool flag = true;
  std::string opt;
  bool shared = false;
  bool local = false;
  std::string ran;  // path of the command whose action ran
  std::vector<std::string> args;
  // Path of the command passed to the root's hook; empty as long as the hook has not run.
  std::string hookSaw;
  // Declared last, so it is destroyed first, before the variables that its option values refer to.
  Command root{"app"};

  Tree() {
    // The hook is set on the root alone but also runs for subcommands, and receives the command
    // about to run: for "run x" it sees "app run".
    root.persistentPreRun = [this](Command& cmd) { hookSaw = cmd.path(); };
    root.action = [this](Command& cmd, std::vector<std::string>& a, std::ostream&) { record(cmd, a); };
    // '\0' means that there is no short letter. No variable is bound, so the tests observe this
    // option through the printed help and changed().
    root.addPersistentFlag("help", '\0', "", std::make_unique<BoolValue>("help"));
    root.addFlag("num", 'n', "a value", std::make_unique<StringValue>(num));
    root.addFlag("flag", 'b', "a switch", std::make_unique<BoolValue>("flag", flag));
    // bareValue is what the option stores when it stands alone. With it set, a value is taken only
    // after '=', so "-o Y" stores X and leaves Y as an argument.
    root.addFlag("opt", 'o', "optional value", std::make_unique<StringValue>(opt)).bareValue = std::string("X");
    // Persistent options are accepted by subcommands as well, so "run -s" works while "run --num
    // 1" is refused.
    root.addPersistentFlag("shared", 's', "inherited", std::make_unique<BoolValue>("shared", shared));

    auto run = std::make_unique<Command>("run", "runs");
    run->addFlag("local", 'l', "own flag", std::make_unique<BoolValue>("local", local));
    run->action = [this](Command& cmd, std::vector<std::string>& a, std::ostream&) { record(cmd, a); };
    root.addCommand(std::move(run));

    // Left without an action on purpose: "group" alone prints its help, and a word after it that
    // names no subcommand is an error.
    auto group = std::make_unique<Command>("group", "groups");
    auto sub = std::make_unique<Command>("sub", "in the group");
    sub->action = [this](Command& cmd, std::vector<std::string>& a, std::ostream&) { record(cmd, a); };
    group->addCommand(std::move(sub));
    root.addCommand(std::move(group));
  }

  // Shared by the three actions. It copies the arguments so that they can be compared after
  // execute has returned.
  void record(Command& cmd, std::vector<std::string>& a) {
    ran = cmd.path();
    args = a;
  }
};

// The fields after args default to a fresh Tree's values, so a case spells out only what its words
// change.
struct Case {
  std::vector<std::string> words;
  std::string ran;
  std::vector<std::string> args;
  std::string num = "none";
  bool flag = true;
  std::string opt = "";
};

TEST(Execute, ReadsEveryFormOfOption) {
  // In a group such as "-bn7", b takes no value, so reading goes on to n, which takes the rest, 7.
  // One '=' after a short letter is dropped when text follows it, so "-n=5" gives 5, but "-n="
  // gives "=". A lone "-" is an ordinary argument, and "--" ends both the options and the search
  // for a command name.
  const Case cases[] = {
      {{"--num", "5", "a"}, "app", {"a"}, "5"},
      {{"--num=5"}, "app", {}, "5"},
      {{"--num="}, "app", {}, ""},
      {{"-n", "5"}, "app", {}, "5"},
      {{"-n5"}, "app", {}, "5"},
      {{"-n=5"}, "app", {}, "5"},
      {{"-n="}, "app", {}, "="},
      {{"a", "--num", "5", "b"}, "app", {"a", "b"}, "5"},
      {{"--num", "-5"}, "app", {}, "-5"},        // a value may begin with a minus sign
      {{"--num", "--flag"}, "app", {}, "--flag"},
      {{"--num", "1", "-n", "2"}, "app", {}, "2"},  // the last one counts
      {{"--flag=false"}, "app", {}, "none", false},
      {{"-b=0", "x"}, "app", {"x"}, "none", false},
      {{"-bn", "7"}, "app", {}, "7"},            // grouped, the last letter takes the next word
      {{"-bn7"}, "app", {}, "7"},
      {{"--opt", "a"}, "app", {"a"}, "none", true, "X"},  // a bare value never takes the next word
      {{"-o", "Y"}, "app", {"Y"}, "none", true, "X"},
      {{"--opt=Y"}, "app", {}, "none", true, "Y"},
      {{"-o=Y"}, "app", {}, "none", true, "Y"},
      {{"-ob"}, "app", {}, "none", true, "X"},
      {{"--", "--num", "x", "-b"}, "app", {"--num", "x", "-b"}},
      {{"-", "", "x"}, "app", {"-", "", "x"}},
      {{"run", "x"}, "app run", {"x"}},
      {{"-s", "run", "run"}, "app run", {"run"}},  // options before the name go to it
      {{"x", "run"}, "app", {"x", "run"}},              // only the first positional names a command
      {{"--", "run"}, "app", {"run"}},
      {{"-", "run"}, "app", {"-", "run"}},
      {{"group", "sub", "z"}, "app group sub", {"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    // Options keep what was written to them, so each case needs a new tree.
    Tree tree;
    std::ostringstream out;
    // No value means success; a refused command line returns its message instead.
    ASSERT_EQ(execute(tree.root, c.words, out), std::nullopt);
    EXPECT_EQ(tree.ran, c.ran);
    EXPECT_EQ(tree.hookSaw, c.ran);
    EXPECT_EQ(tree.args, c.args);
    EXPECT_EQ(tree.num, c.num);
    EXPECT_EQ(tree.flag, c.flag);
    EXPECT_EQ(tree.opt, c.opt);
    // The recorded actions write nothing, so any text here would have come from execute itself.
    EXPECT_EQ(out.str(), "");
  }
}

TEST(Execute, RefusesBadCommandLinesBeforeRunningAnything) {
  // For a short group the message quotes what is left from the failing letter on: in "-bzq", b is
  // accepted and "-zq" is reported. In "-o=" nothing follows the '=', so o takes its bare value
  // and '=' is read as the next letter. Options before a command name are checked against that
  // command, which is why "--num 1 run" fails.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"-bzq"}, "unknown shorthand flag: 'z' in -zq"},
      {{"-oY"}, "unknown shorthand flag: 'Y' in -Y"},  // -o takes its bare value, Y is a letter
      {{"-o="}, "unknown shorthand flag: '=' in -="},
      {{"-\xC3\xA9"}, "unknown shorthand flag: '\xC3\x83' in -\xC3\xA9"},  // one byte at a time
      {{"--num"}, "flag needs an argument: --num"},
      {{"x", "-n"}, "flag needs an argument: 'n' in -n"},
      {{"-bn"}, "flag needs an argument: 'n' in -n"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--flag=maybe"}, R"(invalid argument "maybe" for "-b, --flag" flag: invalid value "maybe" for --flag: expected true or false)"},
      {{"--flag="}, R"(invalid argument "" for "-b, --flag" flag: invalid value "" for --flag: expected true or false)"},
      {{"--local"}, "unknown flag: --local"},  // run's own flag
      {{"run", "--num", "1"}, "unknown flag: --num"},  // root's flag is not inherited
      {{"--num", "1", "run"}, "unknown flag: --num"},
      {{"--bogus", "--help"}, "unknown flag: --bogus"},
      {{"group", "x"}, R"(unknown command "x" for "app group")"},
  };
  for (const auto& [words, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    Tree tree;
    std::ostringstream out;
    EXPECT_EQ(execute(tree.root, words, out), message);
    // An error found late must still stop everything: in "-bn" the b is valid, yet neither the
    // hook nor an action may run.
    EXPECT_EQ(tree.ran, "");
    EXPECT_EQ(tree.hookSaw, "");
    EXPECT_EQ(out.str(), "");
  }
}

TEST(Execute, HelpInsteadOfTheAction) {
  // The words, and the names leading from the root to the command whose
  // help is shown.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"x", "--help", "--num", "1"}, {}},
      {{"run", "--help"}, {"run"}},
      {{"--help", "run"}, {"run"}},
      {{"group"}, {"group"}},  // no action of its own
  };
  for (const auto& [words, names] : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    Tree tree;
    // Follows the names down from the root; an empty list leaves the root itself, as for "x --help
    // --num 1".
    const Command* shown = &tree.root;
    for (const std::string& name : names) shown = shown->findCommand(name);
    std::ostringstream out, expected;
    // The expected text comes from printHelp, so this test checks which command is shown and that
    // nothing else is printed. The layout has a test of its own below.
    shown->printHelp(expected);
    EXPECT_EQ(execute(tree.root, words, out), std::nullopt);
    EXPECT_EQ(out.str(), expected.str());
    EXPECT_EQ(tree.ran, "");
    // Help skips the hook as well as the action.
    EXPECT_EQ(tree.hookSaw, "");
  }
}

TEST(Execute, ChangedCountsWhatTheCommandReceived) {
  Tree tree;
  std::ostringstream out;
  ASSERT_EQ(execute(tree.root, {"run", "-s", "--local=false"}, out), std::nullopt);
  // The marks stay in the tree after execute returns, so they can be asked for here.
  const Command& run = *tree.root.findCommand("run");
  EXPECT_TRUE(run.changed("shared"));  // inherited
  EXPECT_TRUE(run.changed("local"));   // given, although to its default value
  EXPECT_FALSE(run.changed("help"));
  EXPECT_FALSE(run.changed("num"));  // the root's own, not run's
  // The root has no option called local, and asking for it answers false instead of failing.
  EXPECT_FALSE(tree.root.changed("local"));
}

TEST(Help, LeavesOutHiddenPartsAndPadsToTheLongestName) {
  Command root("app");
  root.action = [](Command&, std::vector<std::string>&, std::ostream&) {};
  root.addFlag("seen", 'x', "shown", std::make_unique<BoolValue>("seen"));
  // addFlag returns a reference to the new option, so it can be hidden right after it is added.
  root.addFlag("unseen", '\0', "not shown", std::make_unique<BoolValue>("unseen")).hidden = true;
  auto visible = std::make_unique<Command>("a-rather-long-name", "long");
  visible->action = root.action;
  root.addCommand(std::move(visible));
  auto secret = std::make_unique<Command>("secret", "hidden");
  secret->hidden = true;
  root.addCommand(std::move(secret));
  std::ostringstream out;
  root.printHelp(out);
  // The longest visible command name sets the column, with one space before its description. No
  // help option was added to this root, so --seen is the only entry under Flags.
  EXPECT_EQ(out.str(),
            "Usage:\n"
            "  app [flags]\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  a-rather-long-name long\n"
            "\n"
            "Flags:\n"
            "  -x, --seen   shown\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

}  // namespace
}  // namespace tovi::cli
