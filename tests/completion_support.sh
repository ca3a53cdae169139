# What the completion tests share, sourced with the script under test: that
# script loaded as bash-completion loads it, a scratch directory to complete
# names in, a command line completed as bash does it (by the function the
# script gives its program), and a check of the candidates.
source /usr/share/bash-completion/bash_completion
source "$1"
cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT

complete_line() {
    COMP_LINE=$1
    read -ra COMP_WORDS <<< "$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "_${COMP_WORDS[0]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() {
    local got
    got=$(complete_line "$1")
    if [[ $got != "$2" ]]; then
        echo "completing '$1': got '$got', wanted '$2'" >&2
        exit 1
    fi
}
