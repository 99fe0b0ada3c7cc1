// The completion scripts. Each one hands the words typed so far to the
// program's hidden completion command and turns its answer into the shell's
// own form of candidates; see completion.h for that exchange.
#include <string_view>

#include "cli/completion.h"

namespace tovi::cli {

namespace {

// Placeholders: @PROGRAM@ the program's name, @IDENT@ the same usable in a
// function name, @REQUEST@ the hidden command to call.
constexpr std::string_view bashScript = R"BASH(# bash completion for @PROGRAM@
#
# Load it into the running shell:
#     source <(@PROGRAM@ completion bash)
# or have every new shell load it:
#     @PROGRAM@ completion bash > ~/.local/share/bash-completion/completions/@PROGRAM@

_@IDENT@_complete() {
    # The words up to the cursor. Bash also splits words at '=' and ':'
    # (COMP_WORDBREAKS); glue those pieces back together so that
    # @PROGRAM@ sees "--mode=gr" as the one word that was typed.
    local line=${COMP_LINE:0:COMP_POINT} rest piece i n=0 spaced
    local -a words=()
    for (( i = 0; i <= COMP_CWORD; i++ )); do
        rest=${line#"${line%%[![:space:]]*}"}
        spaced=$(( ${#rest} != ${#line} ))
        if (( i == COMP_CWORD )); then piece=$rest; else piece=${COMP_WORDS[i]}; fi
        if [[ $rest != "$piece"* ]]; then
            # The line does not read as the words do; take bash's split.
            words=("${COMP_WORDS[@]:0:COMP_CWORD+1}")
            n=${#words[@]}
            break
        fi
        line=${rest#"$piece"}
        if (( n > 1 && !spaced )) && [[ $piece == [=:]* || ${words[n-1]} == *[=:] ]]; then
            words[n-1]+=$piece
        else
            words[n++]=$piece
        fi
    done
    local cur=${words[n-1]}

    local out
    out=$("${words[0]}" @REQUEST@ "${words[@]:1:n-2}" "$cur" 2>/dev/null) || return 0
    local -a lines
    mapfile -t lines <<< "$out"
    local directive=${lines[-1]#:}
    [[ $directive =~ ^[0-9]+$ ]] || return 0
    unset 'lines[-1]'

    # Readline replaces only the text after the last word-break character,
    # so that part of the word is left out of every candidate.
    local breaks=${COMP_WORDBREAKS//[^=:]/} keep=""
    if [[ -n $breaks && $cur == *["$breaks"]* ]]; then
        keep=${cur%"${cur##*["$breaks"]}"}
    fi
    local -a values=() descs=()
    local l has_desc=0
    for l in "${lines[@]}"; do
        [[ -n $l ]] || continue
        values+=("${l%%$'\t'*}")
        if [[ $l == *$'\t'* ]]; then
            descs+=("${l#*$'\t'}")
            has_desc=1
        else
            descs+=("")
        fi
    done
    values=("${values[@]#"$keep"}")

    COMPREPLY=()
    if (( directive & 1 )); then
        # File names fit here too. With no other candidate, readline's own
        # file completion (complete -o default) does the work.
        (( ${#values[@]} )) || return 0
        compopt -o filenames 2>/dev/null
        COMPREPLY=("${values[@]}")
        local f
        while IFS= read -r f; do COMPREPLY+=("$f"); done < <(compgen -f -- "${cur#"$keep"}")
        return 0
    fi
    compopt +o default 2>/dev/null
    if (( ${#values[@]} > 1 && has_desc && ${COMP_TYPE:-9} != 37 )); then
        # Several choices: list each with its description. Bash inserts only
        # the common start of the entries, which is that of the values; menu
        # completion (COMP_TYPE 37) inserts whole entries, so not there.
        local width=0 cols=${COLUMNS:-80} v entry
        for v in "${values[@]}"; do (( ${#v} > width )) && width=${#v}; done
        for i in "${!values[@]}"; do
            if [[ -n ${descs[i]} ]]; then
                printf -v entry '%-*s  (%s)' "$width" "${values[i]}" "${descs[i]}"
                (( ${#entry} >= cols )) && entry=${entry:0:cols-1}
                COMPREPLY+=("$entry")
            else
                COMPREPLY+=("${values[i]}")
            fi
        done
    else
        COMPREPLY=("${values[@]}")
    fi
}

complete -o default -F _@IDENT@_complete @PROGRAM@
)BASH";

// The text starts right at the opening parenthesis because compinit looks for the #compdef tag on
// the first line of a file. In zsh words[1] is the program, (Q) removes the quoting the user
// typed, and PREFIX is the part of the current word before the cursor. The command substitution
// drops the final newline, so lines[-1] is the directive, and <-> accepts only digits there. The
// funcstack test at the end tells the two ways of loading apart: run as the autoloaded function it
// completes at once, while sourced it only registers itself with compdef.
constexpr std::string_view zshScript = R"ZSH(#compdef @PROGRAM@
# zsh completion for @PROGRAM@
#
# Load it into the running shell (after compinit):
#     source <(@PROGRAM@ completion zsh)
# or have every new shell load it, from a directory on $fpath:
#     @PROGRAM@ completion zsh > "${fpath[1]}/_@PROGRAM@"

_@IDENT@() {
  local out directive line value desc
  local -a lines described
  out=$("${(Q)words[1]}" @REQUEST@ "${(@Q)words[2,CURRENT-1]}" "${(Q)PREFIX}" 2>/dev/null) || return 1
  lines=("${(@f)out}")
  directive=${lines[-1]#:}
  [[ $directive == <-> ]] || return 1
  lines=("${(@)lines[1,-2]}")
  for line in "${lines[@]}"; do
    [[ -n $line ]] || continue
    value=${line%%$'\t'*}
    desc=""
    [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
    # _describe reads "value:description"; a colon in the value is escaped.
    value=${value//:/\\:}
    if [[ -n $desc ]]; then
      described+=("$value:$desc")
    else
      described+=("$value")
    fi
  done
  local ret=1
  if (( ${#described} )); then
    _describe -t @IDENT@-values '@PROGRAM@' described && ret=0
  fi
  if (( directive & 1 )); then
    _files && ret=0
  fi
  return ret
}

if [[ ${funcstack[1]} == _@IDENT@ ]]; then
  _@IDENT@ "$@"
else
  compdef _@IDENT@ @PROGRAM@
fi
)ZSH";

// Fish splits command output at newlines, so out[-1] is the directive and the other elements are
// finished candidates. The words come from two calls: -opc gives the tokens before the cursor,
// with the program first, and -ct gives the current one. The first complete line, with -e, erases
// earlier completions for the program, so loading the script again does not add a second set. The
// -f in the last line turns off fish's own file names; they come back through __fish_complete_path
// only when the directive is odd.
constexpr std::string_view fishScript = R"FISH(# fish completion for @PROGRAM@
#
# Load it into the running shell:
#     @PROGRAM@ completion fish | source
# or have every new shell load it:
#     @PROGRAM@ completion fish > ~/.config/fish/completions/@PROGRAM@.fish

function __@IDENT@_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l program $words[1]
    set -e words[1]
    # "$current" stays one argument even when it is empty.
    set -l out ($program @REQUEST@ $words "$current" 2>/dev/null)
    or return
    set -q out[1]; or return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    string match -qr '^[0-9]+$' -- $directive; or return
    set -e out[-1]
    # Each line is "value" or "value<TAB>description", as fish wants them.
    for line in $out
        echo $line
    end
    if test (math "$directive % 2") -eq 1
        __fish_complete_path "$current"
    end
end

complete -c @PROGRAM@ -e
complete -c @PROGRAM@ -f -a '(__@IDENT@_complete)'
)FISH";

// The elements that start before the cursor include the partial word unless that word is empty.
// For "prog --mode gr" typed is first "--mode", "gr", and the last is dropped because it is passed
// separately as partial; after a trailing space nothing is dropped. Wrapping in @( ) keeps a
// single line an array, so Count and the index -1 work on it. The Count test before the slice is
// needed because with one line the range would be 0..-1, which counts downwards and would return
// the directive as a candidate.
constexpr std::string_view powershellScript = R"PS(# powershell completion for @PROGRAM@
#
# Load it into the running session:
#     @PROGRAM@ completion powershell | Out-String | Invoke-Expression
# or have every session load it by adding that line to $PROFILE.

Register-ArgumentCompleter -Native -CommandName '@PROGRAM@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor, without the program and the partial word.
    $elements = @($CommandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $CursorPosition })
    $program = $elements[0].Extent.Text
    $typed = @($elements | Select-Object -Skip 1 | ForEach-Object { $_.Extent.Text })
    if ($WordToComplete -ne '' -and $typed.Count -gt 0) {
        $typed = @($typed | Select-Object -SkipLast 1)
    }
    $partial = $WordToComplete
    # Before PowerShell 7.3 an empty argument never reached a native program.
    if ($partial -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') { $partial = '""' }

    $out = @(& $program @REQUEST@ @typed $partial 2>$null)
    if ($out.Count -eq 0 -or $out[-1] -notmatch '^:([0-9]+)$') { return }
    $directive = [int]$Matches[1]
    $lines = @()
    if ($out.Count -gt 1) { $lines = $out[0..($out.Count - 2)] }

    foreach ($line in $lines) {
        if ($line -eq '') { continue }
        $parts = $line -split "`t", 2
        $value = $parts[0]
        $tip = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $value }
        [System.Management.Automation.CompletionResult]::new($value, $value, 'ParameterValue', $tip)
    }
    # With no candidate PowerShell offers file names by itself; next to
    # candidates they are added here.
    if (($directive -band 1) -and $lines.Count -gt 0) {
        $dir = Split-Path -Path $WordToComplete -Parent
        Get-ChildItem -Path "$WordToComplete*" -ErrorAction SilentlyContinue | ForEach-Object {
            $path = if ($dir) { Join-Path $dir $_.Name } else { $_.Name }
            [System.Management.Automation.CompletionResult]::new($path, $path, 'ProviderItem', $path)
        }
    }
}
)PS";

// Makes the program name usable inside a function name: "my-tool" becomes "my_tool". A leading
// digit may stay, as the scripts put an underscore in front of it in their function names.
std::string identifier(const std::string& program) {
  std::string ident = program;
  for (char& c : ident) {
    // The ranges are written out, so the result does not depend on the locale. The test goes byte
    // by byte: a letter that takes two bytes in UTF-8 becomes two underscores.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) c = '_';
  }
  return ident;
}

// Replaces the three placeholders in one pass from left to right. Inserted text goes straight to
// out and is not scanned again, so a program name that looked like a placeholder would stay as it
// is.
std::string fill(std::string_view templ, const std::string& program, bool descriptions) {
  const std::string ident = identifier(program);
  // The only effect of descriptions on a script is the command it calls: true gives "__complete",
  // false gives "__complete_plain". The shell code around it is the same and copes with lines that
  // have no tab.
  const std::string request = descriptions ? completeCommandName : completePlainCommandName;
  std::string out;
  std::size_t pos = 0;
  while (pos < templ.size()) {
    std::size_t at = templ.find('@', pos);
    // pos still marks the start of the uncopied tail here; the append after the loop adds it.
    if (at == std::string_view::npos) break;
    out.append(templ.substr(pos, at - pos));
    std::string_view rest = templ.substr(at);
    if (rest.starts_with("@PROGRAM@")) {
      out += program;
      // 9 is the length of "@PROGRAM@", as it is of "@REQUEST@" below; "@IDENT@" has 7. If a
      // placeholder is renamed, its number has to change with it, or characters are lost or left
      // over.
      pos = at + 9;
    } else if (rest.starts_with("@IDENT@")) {
      out += ident;
      pos = at + 7;
    } else if (rest.starts_with("@REQUEST@")) {
      out += request;
      pos = at + 9;
    } else {
      // Not every '@' opens a placeholder: the scripts use it themselves, as in "${lines[@]}" for
      // bash and zsh or @typed for PowerShell. Such a sign is copied and the scan moves on by one
      // character, so in "@REQUEST@ @typed" the first is replaced and the second kept.
      out += '@';
      pos = at + 1;
    }
  }
  // Copies what follows the last '@' that was handled. When the template ends in a placeholder,
  // pos equals its size and this adds nothing.
  out.append(templ.substr(std::min(pos, templ.size())));
  return out;
}

}  // namespace

// The switch has no default, which lets a compiler warn when a new Shell value has no case here.
std::string completionScript(Shell shell, const std::string& program, bool descriptions) {
  switch (shell) {
    case Shell::bash: return fill(bashScript, program, descriptions);
    case Shell::zsh: return fill(zshScript, program, descriptions);
    case Shell::fish: return fill(fishScript, program, descriptions);
    case Shell::powershell: return fill(powershellScript, program, descriptions);
  }
  // Reached only with a value outside the four enumerators; the result is then an empty script.
  return {};
}

}  // namespace tovi::cli
