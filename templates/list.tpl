<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%%folder%% (%%tunread%%) - %%product%%</title>
%%include%%style.inc%%
%%include%%mail.inc%%
</head>
<body class="app">
<main id="loggedin">
<header class="bar">
<a class="brand" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=0">%%product%%</a>
<nav>
<a id="checkmail" href="%%action%%?cmd=checknew&amp;utoken=%%utoken%%">Check mail</a>
<a id="compose" href="%%action%%?cmd=send&amp;utoken=%%utoken%%">Compose</a>
<a id="folders" href="%%action%%?cmd=show&amp;page=folders&amp;utoken=%%utoken%%">Folders</a>
<a id="settings" href="%%action%%?cmd=config&amp;utoken=%%utoken%%">Settings</a>
<a id="logout" href="%%action%%?cmd=logout&amp;utoken=%%utoken%%">Sign out</a>
</nav>
</header>
<div class="head">
<h1 id="fname">%%folder%%</h1>
<span class="count" id="counts">%%nitems%% messages, %%tunread%% unread</span>
<form class="fswitch" method="get" action="%%action%%">
<input type="hidden" name="cmd" value="list">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<label class="sr" for="fldpick">Folder</label>
<select id="fldpick" name="fld">%%fldlist%%</select>
<button type="submit" id="open">Open</button>
</form>
</div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
%%ifdef%%info_msg%%<p class="msg info" id="info">%%info_msg%%</p>%%endif%%
%%ifdef%%done_msg%%<p class="msg info" id="done" role="status">%%done_msg%%</p>%%endif%%
%%ifdef%%rule_log%%<pre class="msg info" id="rulelog">%%rule_log%%</pre>%%endif%%
%%ifdef%%msg%%<p class="msg info" id="okmsg">%%msg%%</p>%%endif%%
%%ifdef%%last_login%%<p class="msg info" id="lastlogin">Last sign-in: %%last_login%%</p>%%endif%%
%%ifnequal%%nnew%%0%%<p class="msg info" id="newcount">%%nnew%% new message(s) arrived.</p>%%endif%%
<form method="post" action="%%action%%" id="listform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="fld" value="%%fld%%">
<div class="tools">
<label class="sr" for="dstfld">Destination folder</label>
<select id="dstfld" name="dstfld">%%dfldlist%%</select>
<button type="submit" id="movesel" name="movesel" value="Move">Move</button>
<button type="submit" id="copysel" name="copysel" value="Copy" class="light">Copy</button>
<button type="submit" id="forward" name="forward" value="Forward" class="light">Forward</button>
<span class="sp"></span>
%%ifdef%%selall%%<a id="selnone" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;upto=%%upto%%">Clear selection</a>%%else%%<a id="selall" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;upto=%%upto%%&amp;set_selall=checked">Select all</a>%%endif%%
%%ifdef%%is_trash%%<a class="btn light" id="emptytrash" href="%%action%%?cmd=show&amp;page=trash&amp;utoken=%%utoken%%">Empty trash</a>%%endif%%
<button type="submit" id="delsel" name="delsel" value="Delete" class="danger">Delete</button>
</div>
%%ifequal%%nitems%%0%%<p class="empty" id="nomail">This folder is empty.</p>%%else%%
<table class="mails" id="mails">
<thead><tr>
<th class="c"><input type="checkbox" id="toggleall" title="Select all on this page" onclick="for(const b of document.querySelectorAll('#mails tbody input[type=checkbox]'))b.checked=this.checked"%%ifequal%%selall%%checked%% checked%%endif%%></th>
<th class="who"><a id="sort_from" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;sort_on=%%ifequal%%sort_on%%from:%%-from:%%else%%from:%%endif%%">From%%ifequal%%sort_on%%from:%% &#9650;%%endif%%%%ifequal%%sort_on%%-from:%% &#9660;%%endif%%</a></th>
<th class="subj"><a id="sort_subject" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;sort_on=%%ifequal%%sort_on%%subject:%%-subject:%%else%%subject:%%endif%%">Subject%%ifequal%%sort_on%%subject:%% &#9650;%%endif%%%%ifequal%%sort_on%%-subject:%% &#9660;%%endif%%</a></th>
<th class="date"><a id="sort_date" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;sort_on=%%ifequal%%sort_on%%-datetime%%datetime%%else%%-datetime%%endif%%">Date%%ifequal%%sort_on%%datetime%% &#9650;%%endif%%%%ifequal%%sort_on%%-datetime%% &#9660;%%endif%%</a></th>
<th class="size"><a id="sort_size" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;sort_on=%%ifequal%%sort_on%%-bytes:%%bytes:%%else%%-bytes:%%endif%%">Size</a></th>
</tr></thead>
<tbody>
%%begin_list%%
<tr class="r%%h_isread%%" id="m%%item%%">
<td class="c"><input type="checkbox" name="sel_%%item%%" id="sel_%%item%%" aria-label="Select message"%%sel_checked%%></td>
<td class="who" title="%%h_from%%"><span class="dot" title="Unread"></span>%%h_from_trim%%</td>
<td class="subj"><a href="%%b_item%%" title="%%h_subject%%">%%h_subject_60%%</a><span class="tag a%%h_isattached%%">file</span><span class="tag p%%h_isreplied%%">replied</span></td>
<td class="date" title="%%h_date%%">%%h_date_trim%%</td>
<td class="size">%%h_kbytes%% KB</td>
</tr>
%%end_list%%
</tbody>
</table>
%%endif%%
</form>
<div class="pager" id="pager">
%%ifdef%%b_list_prev%%<a id="prevpage" href="%%b_list_prev%%">&#8249; Previous</a>%%else%%<span class="off">&#8249; Previous</span>%%endif%%
<span id="pagenum">Page %%page_num%% of %%pages%%</span>
%%ifdef%%b_list_next%%<a id="nextpage" href="%%b_list_next%%">Next &#8250;</a>%%else%%<span class="off">Next &#8250;</span>%%endif%%
</div>
</main>
</body>
</html>
