SELECT E'\u00e9', U&'d!0061' UESCAPE '!', $q$x$q$, B'01', X'ff', 'a'
'b'