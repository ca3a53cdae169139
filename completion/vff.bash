# bash completion for vff

# The operands on the line before the word being completed: words that are
# no option and no option's value.
_vff_operands()
{
    local i word
    operands=()
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        case $word in
            -d | --directory | -F | --filter | --hash | --progress | --color | --exclude | -T | --files-from)
                ((i++))
                ;;
            --) ;;
            -*) ;;
            *) operands+=("$word") ;;
        esac
    done
}

# The member names of the folder file the line names first, as words.
_vff_members()
{
    local folder=$1
    [[ -f $folder ]] || return
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "$(vff -l --names -- "$folder" 2>/dev/null)" -- "$cur"))
}

_vff()
{
    local cur prev words cword
    _init_completion -s || return

    case $prev in
        -d | --directory)
            _filedir -d
            return
            ;;
        -F | --filter | --exclude)
            local operands
            _vff_operands
            _vff_members "${operands[0]-}"
            return
            ;;
        -T | --files-from)
            _filedir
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
        COMPREPLY=($(compgen -W "-l --list -t --test -c --create -u --update -r --add --delete --rename --compact --compare --bytes --in-place -j --jobs=
            -U --uppercase --hash= --json -d --directory= -F --filter= --exclude= -T --files-from= --null --names -p --pipe
            -L --lowercase -n --no-overwrite --raw-names --allow-overlap --no-wait --dry-run -q --quiet -v --verbose --progress= --color=
            -h --help -V --version --" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # After --delete FOLDER every word is a member; after --rename FOLDER,
    # OLD is, and NEW is a name of the user's own; --compare takes two
    # folder files and no more.
    local operands word
    _vff_operands
    if ((${#operands[@]} > 0)); then
        for word in "${words[@]:1:cword-1}"; do
            [[ $word == --rename && ${#operands[@]} -eq 2 ]] && return
            [[ $word == --compare && ${#operands[@]} -ge 2 ]] && return
            if [[ $word == --delete ]] || [[ $word == --rename && ${#operands[@]} -eq 1 ]]; then
                _vff_members "${operands[0]}"
                return
            fi
        done
    fi

    _filedir
} &&
    complete -F _vff vff
