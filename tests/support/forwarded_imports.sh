#!/bin/sh
# forwarded_imports.sh NM LIBRARY FORWARDER OBJECT...: the names that the
# plug-in's objects (all but the forwarder's) leave undefined and the library
# exports must be exactly the FORWARD lines of the forwarder's source.
nm=$1 library=$2 forwarder=$3
shift 3
"$nm" -D --defined-only "$library" | awk '{print $3}' | sort >defined.txt
for o in "$@"; do
  case $o in
    *filter_bound_imports*) ;;
    *) "$nm" --undefined-only "$o" ;;
  esac
done | awk '{print $2}' | sort -u | comm -12 - defined.txt >called.txt
sed -n 's/^FORWARD([^,]*, \([a-z_]*\),.*/\1/p' "$forwarder" | sort >forwarded.txt
echo "called: $(wc -l <called.txt), forwarded: $(wc -l <forwarded.txt)"
test -s called.txt && diff called.txt forwarded.txt
