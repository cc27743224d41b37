# bash completion for kq308
_kq308() {
    local cur prev words cword
    _init_completion || return

    local command= i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            checksum | convert | manifest | list | download | station) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --format) COMPREPLY=($(compgen -W 'bin hex' -- "$cur")); return ;;
        --wait | --count | --device | --serial | --location | --expect | --station | --version | --date | --release) return ;;
        --simulate-out | --log | --notes) _filedir; return ;;
        --manifest | --add-to) _filedir json; return ;;
    esac

    local options
    case $command in
        '') options='--help --version checksum convert manifest list download station' ;;
        checksum | convert) options='--help --format' ;;
        manifest) options='--help --format --version --notes --date --add-to' ;;
        list) options='--help --json --verbose' ;;
        download) options='--help --format --wait --simulate --simulate-out --log --station --expect --json --verbose
                           --device --serial --location --all --manifest --release' ;;
        station) options='--help --format --count --log --station --expect --json --verbose --manifest --release' ;;
    esac
    if [[ -z $command || $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ -n $command ]] || return
        [[ $cur == -* ]] && return
    fi
    _filedir
} &&
    complete -F _kq308 kq308
