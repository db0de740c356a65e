"""The pages cgichalk writes, line by line, for the tests to compare with.
Every line ends with CR LF."""

FOOTER = [
    '<Font Color="Cyan">Global chalk - version 0.04',
    '<FONT COLOR="Yellow">Written by: Rowan \'<A HREF="mailto://sysop@chalkwall.example">Pebble</A>\' Ashdown<BR>',
    '<A HREF="http://bbs.chalkwall.example">Pebble\'s BBS</A>',
]

HEADER = b"Content-type: text/html\r\n\r\n"


def join(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def page_head(site, body_head):
    return [
        "<HTML>", "<TITLE>Vudaza Doduvaviz</TITLE>", "<BODY>", body_head,
        f'<IMG SRC="{site}/chalk_hdr.png">', "<BR>",
        '<table style="text-align: left; width: 55%;" border="0" cellpadding="2" cellspacing="2">',
        "<tbody>", "<tr>",
        '<td style="vertical-align: top; width: 40%">', '<FONT COLOR="#CFCFCF">Oneliner</TD>',
        '<td style="vertical-align: top; width: 10%">', '<FONT COLOR="#CFCFCF">Name</TD>',
        '<td style="vertical-align: top; width: 10%">', '<FONT COLOR="#CFCFCF">BBS Name</TD>',
    ]


def row(text_html, alias_html, bbs_html):
    """One table row; the arguments are the cells' HTML after their first tag."""
    cell = '<td style="vertical-align: top;">'
    return ["<tr>",
            cell, '<FONT COLOR="#CFCFCF">' + text_html + "</TD>",
            cell, '<FONT COLOR="White">' + alias_html + "</TD>",
            cell, '<FONT COLOR="#0000FF">' + bbs_html + "<BR>", "</TD>"]


def list_page(site, body_head, rows):
    lines = page_head(site, body_head)
    for r in rows:
        lines += row(*r)
    lines += ["</TABLE>", "<BR>"] + FOOTER + ["</BODY> </HTML>"]
    return join(lines)


def blank_page_lines(site):
    return ["<HTML>", "<TITLE>SlateRead</TITLE>", "<BR>",
            '<FONT COLOR="Blue"><FONT SIZE=+4>The onelinerz list is blank.</FONT></FONT><BR>',
            '<FONT COLOR="White">', "<BR>", f'<A HREF="{site}">Back to original page</A> <BR>', "<BR>"] + FOOTER + [
        "</HTML>"]


def blank_page(site):
    return join(blank_page_lines(site))


def thanks_page(site, body_head):
    return join(["<HTML>", "<TITLE>Pebble's Vudaza DodUvaviz</TITLE>", "<BODY>", body_head,
                 f'<CENTER><IMG SRC="{site}/chalk_hdr.png"></CENTER>', "<BR><BR>", "Thanks for adding!", "<BR>",
                 f'<A href="{site}">Back to main page.</A>', "<BR>"] + FOOTER + ["</BODY> </HTML>"])


def not_added_page(site, body_head, problem):
    """The add request's page when the one-liner was not stored: the thanks
    page's look, with the reason in place of the thanks."""
    return thanks_page(site, body_head).replace(b"Thanks for adding!",
                                                b"Your one-liner was not added: " + problem.encode("latin-1"))
