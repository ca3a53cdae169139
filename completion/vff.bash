# bash completion for vff

_vff()
{
    local cur prev words cword
    _init_completion -s || return

    case $prev in
        -d | --directory)
            _filedir -d
            return
            ;;
        -F | --filter)
            return
            ;;
        --hash)
            local algorithms="md5 sha1 sha256"
            # After a comma, the next algorithm of the list.
            if [[ $cur == *,* ]]; then
                local head=${cur%,*},
                COMPREPLY=($(compgen -W "$algorithms" -P "$head" -- "${cur##*,}"))
            else
                COMPREPLY=($(compgen -W "$algorithms" -- "$cur"))
            fi
            return
            ;;
        --progress | --color)
            COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-l --list -t --test -c --create -u --update --in-place -U --uppercase --hash= --json -d --directory= -F --filter= -p --pipe -j --jobs=
            -L --lowercase -n --no-overwrite --raw-names --allow-overlap -q --quiet -v --verbose --progress= --color=
            -h --help -V --version --" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    _filedir
} &&
    complete -F _vff vff
