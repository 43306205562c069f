# fish completion for kbrotate: its options, and file names for -c and -l.
complete -c kbrotate -o c -r -F -d 'Configuration file to rewrite'
complete -c kbrotate -o l -r -F -d 'Layout list, one layout per line'
complete -c kbrotate -o h -o help -d 'Show the usage'
