# fish completion for kbrotate: its options with one dash or two, and file
# names for -c and -l.
complete -c kbrotate -o c -l c -r -F -d 'Configuration file to rewrite'
complete -c kbrotate -o l -l l -r -F -d 'Layout list, one layout per line'
complete -c kbrotate -o h -o help -l help -d 'Show the usage'
