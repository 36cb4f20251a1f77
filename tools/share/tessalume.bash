# Bash completion of the tessalume command.

# File (-f) or directory (-d) names that begin with the current word, one a line, so that a
# name with spaces ("My Photos") stays one name.
_tessalume_names()
{
    local name
    COMPREPLY=()
    while IFS= read -r name; do
        COMPREPLY+=("$name")
    done < <(compgen "$1" -- "$current")
}

_tessalume()
{
    local current previous command word i
    current=${COMP_WORDS[COMP_CWORD]}
    previous=${COMP_WORDS[COMP_CWORD-1]}
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            convert|thumbnail|info|help) command=$word; break ;;
        esac
    done

    case $previous in
        -o|--output-dir)
            _tessalume_names -d; return ;;
        -f|--format)
            COMPREPLY=($(compgen -W "jpeg png tiff webp" -- "$current")); return ;;
        --tiff-compression)
            COMPREPLY=($(compgen -W "deflate lzw none" -- "$current")); return ;;
        --intent)
            COMPREPLY=($(compgen -W "perceptual relative" -- "$current")); return ;;
        -q|--quality|-z|--compression|-j|--jobs|-t|--threads|--max-pixels|--max-memory|--max-side|--size)
            COMPREPLY=(); return ;;
        --files-from|--report)
            _tessalume_names -f; return ;;
    esac

    local conversion="-o --output-dir -f --format -q --quality -z --compression --tiff-compression --lossless -r --recursive --skip-existing --files-from --report -j --jobs -t --threads --max-pixels --max-memory --srgb --intent --no-icc --strict -v --verbose -h --help"
    if [[ $current == -* ]]; then
        case $command in
            convert) COMPREPLY=($(compgen -W "$conversion --keep-exif --strip --hdr --sdr --all --with-aux --frames --max-side" -- "$current")) ;;
            thumbnail) COMPREPLY=($(compgen -W "$conversion --size" -- "$current")) ;;
            info) COMPREPLY=($(compgen -W "--json --strict -v --verbose -h --help" -- "$current")) ;;
            *) COMPREPLY=($(compgen -W "-h --help --version $conversion --keep-exif --strip --hdr --sdr --all --with-aux --frames --max-side --size --json" -- "$current")) ;;
        esac
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "convert thumbnail info help" -- "$current"))
        return
    fi
    if [[ $command == help ]]; then
        COMPREPLY=($(compgen -W "convert thumbnail info" -- "$current"))
        return
    fi
    # Inputs, directories among them (for -r), and the name of an output.
    _tessalume_names -f
} &&
    complete -o filenames -F _tessalume tessalume
