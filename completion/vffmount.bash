# bash completion for vffmount

_vffmount()
{
    local cur prev words cword
    _init_completion || return

    if [[ $prev == -o ]]; then
        local options="allow_other allow_root auto_unmount nonempty"
        # After a comma, the next option of the list.
        if [[ $cur == *,* ]]; then
            COMPREPLY=($(compgen -W "$options" -P "${cur%,*}," -- "${cur##*,}"))
        else
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
        fi
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-f --foreground -o -L --lowercase --raw-names -h --help -V --version" -- "$cur"))
        return
    fi

    # The folder file first, then the directory to mount it at.
    local i operands=0
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -* || ${words[i - 1]} == -o ]] || ((operands++))
    done
    if ((operands == 0)); then
        _filedir
    elif ((operands == 1)); then
        _filedir -d
    fi
} &&
    complete -F _vffmount vffmount
