<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%%ifequal%%fld%%0%%Inbox%%else%%%%folder%%%%endif%% (%%tunread%%) - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<a class="skip" href="#content">Skip to the messages</a>
<main id="loggedin">
%%include%%bar.inc%%
<div class="split">
<nav class="side" aria-label="Folders">
<h2>Folders</h2>
<ul>
%%begin_flist%%
<li><a href="%%f_href%%" id="side%%f_id%%"><span>%%f_name%%</span><span class="n"><span class="sr">%%f_unread%% unread of </span>%%f_msgs%%<span class="sr"> messages</span></span></a></li>
%%end_flist%%
</ul>
</nav>
<div id="content">
<div class="head">
<h1 id="fname">%%ifequal%%fld%%0%%Inbox%%else%%%%folder%%%%endif%%</h1>
<span class="count" id="counts">%%nitems%% messages, %%tunread%% unread</span>
<form class="fswitch" method="get" action="%%action%%">
<input type="hidden" name="cmd" value="list">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<label for="fldpick">Folder</label>
<select id="fldpick" name="fld">%%fldlist%%</select>
<button type="submit" id="open" class="light">Open</button>
</form>
</div>
<div class="filter" id="filterbox" role="search" hidden>
<label class="sr" for="filter">Filter this page by sender or subject</label>
<input type="search" id="filter" placeholder="Filter by sender or subject" autocomplete="off">
</div>
%%ifdef%%error%%<p class="msg err" id="error" role="alert">%%error%%</p>%%endif%%
%%ifdef%%info_msg%%<p class="msg info" id="info">%%info_msg%%</p>%%endif%%
%%ifdef%%done_msg%%<p class="msg info" id="done" role="status">%%done_msg%%</p>%%endif%%
%%ifdef%%rule_log%%<pre class="msg info" id="rulelog">%%rule_log%%</pre>%%endif%%
%%ifdef%%msg%%<p class="msg info" id="okmsg">%%msg%%</p>%%endif%%
%%ifdef%%last_login%%<p class="msg info" id="lastlogin">Last sign-in: %%last_login%%</p>%%endif%%
%%ifnequal%%nnew%%0%%<p class="msg info" id="newcount">%%nnew%% new message(s) arrived.</p>%%endif%%
<form method="post" action="%%action%%" id="listform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="fld" value="%%fld%%">
<div class="tools bulk" id="bulk" role="toolbar" aria-label="Selected messages">
<span class="nosel hint">Tick messages to move, copy, forward or delete them.</span>
<span class="needsel picked">With the ticked messages:</span>
<label class="needsel" for="dstfld">Move to</label>
<select class="needsel" id="dstfld" name="dstfld">%%dfldlist%%</select>
<button class="needsel" type="submit" id="movesel" name="movesel" value="Move">Move</button>
<button class="needsel light" type="submit" id="copysel" name="copysel" value="Copy">Copy</button>
<button class="needsel light" type="submit" id="forward" name="forward" value="Forward">Forward</button>
%%ifdef%%is_trash%%<details class="confirm needsel"><summary id="delask">Delete for good&hellip;</summary><button class="danger" type="submit" id="delsel" name="delsel" value="Delete">Yes, delete them for good</button></details>%%else%%<button class="needsel danger" type="submit" id="delsel" name="delsel" value="Delete" accesskey="d">Delete</button>%%endif%%
<span class="sp"></span>
%%ifdef%%selall%%<a id="selnone" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;upto=%%upto%%">Clear selection</a>%%else%%<a id="selall" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;upto=%%upto%%&amp;set_selall=checked">Select all</a>%%endif%%
%%ifdef%%is_trash%%<a class="btn light" id="emptytrash" href="%%action%%?cmd=show&amp;page=trash&amp;utoken=%%utoken%%">Empty the trash</a>%%endif%%
</div>
%%ifequal%%nitems%%0%%<p class="empty" id="nomail">This folder is empty.</p>%%else%%
<table class="mails" id="mails">
<caption class="sr">Messages in %%ifequal%%fld%%0%%Inbox%%else%%%%folder%%%%endif%%, page %%page_num%% of %%pages%%</caption>
<thead><tr>
<th class="c" scope="col"><label><input type="checkbox" id="toggleall"%%ifequal%%selall%%checked%% checked%%endif%%><span class="sr">Select all on this page</span></label></th>
<th class="who" scope="col"><a id="sort_from" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;sort_on=%%ifequal%%sort_on%%from:%%-from:%%else%%from:%%endif%%">From%%ifequal%%sort_on%%from:%% &#9650;<span class="sr"> (A to Z)</span>%%endif%%%%ifequal%%sort_on%%-from:%% &#9660;<span class="sr"> (Z to A)</span>%%endif%%</a></th>
<th class="subj" scope="col"><a id="sort_subject" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;sort_on=%%ifequal%%sort_on%%subject:%%-subject:%%else%%subject:%%endif%%">Subject%%ifequal%%sort_on%%subject:%% &#9650;<span class="sr"> (A to Z)</span>%%endif%%%%ifequal%%sort_on%%-subject:%% &#9660;<span class="sr"> (Z to A)</span>%%endif%%</a></th>
<th class="date" scope="col"><a id="sort_date" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;sort_on=%%ifequal%%sort_on%%-datetime%%datetime%%else%%-datetime%%endif%%">Date%%ifequal%%sort_on%%datetime%% &#9650;<span class="sr"> (oldest first)</span>%%endif%%%%ifequal%%sort_on%%-datetime%% &#9660;<span class="sr"> (newest first)</span>%%endif%%</a></th>
<th class="size" scope="col"><a id="sort_size" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%&amp;sort_on=%%ifequal%%sort_on%%-bytes:%%bytes:%%else%%-bytes:%%endif%%">Size%%ifequal%%sort_on%%bytes:%% &#9650;<span class="sr"> (smallest first)</span>%%endif%%%%ifequal%%sort_on%%-bytes:%% &#9660;<span class="sr"> (largest first)</span>%%endif%%</a></th>
</tr></thead>
<tbody>
%%begin_list%%
<tr class="r%%h_isread%%" id="m%%item%%">
<td class="c"><label><input type="checkbox" name="sel_%%item%%" id="sel_%%item%%"%%sel_checked%%><span class="sr">Select message from %%h_from_trim%%: %%h_subject_60%%</span></label></td>
<td class="who" title="%%h_from%%"><span class="dot"></span>%%h_from_trim%%</td>
<td class="subj"><span class="sr u%%h_isread%%">Unread: </span><a href="%%b_item%%" title="%%h_subject%%">%%h_subject_60%%</a><span class="clip a%%h_isattached%%" title="Has attachments"><svg viewBox="0 0 24 24" aria-hidden="true"><path d="M21 11.5l-8.5 8.5a5 5 0 0 1-7-7L14 4.5a3.5 3.5 0 0 1 5 5l-8.5 8.5a2 2 0 0 1-3-3L15 7.5"/></svg><span class="sr">has attachments</span></span><span class="tag p%%h_isreplied%%">replied</span></td>
<td class="date" title="%%h_date%%">%%h_date_short%%</td>
<td class="size">%%h_kbytes%% KB</td>
</tr>
%%end_list%%
</tbody>
</table>
%%endif%%
</form>
<nav class="pager" id="pager" aria-label="Pages">
%%ifdef%%b_list_prev%%<a id="prevpage" href="%%b_list_prev%%" rel="prev" accesskey="p">&#8249; Newer</a>%%else%%<span class="off" aria-disabled="true">&#8249; Newer</span>%%endif%%
<span id="pagenum">Page %%page_num%% of %%pages%%</span>
%%ifdef%%b_list_next%%<a id="nextpage" href="%%b_list_next%%" rel="next" accesskey="n">Older &#8250;</a>%%else%%<span class="off" aria-disabled="true">Older &#8250;</span>%%endif%%
</nav>
</div>
</div>
<p class="foot">%%product%% &middot; <a href="%%action%%?cmd=help&amp;utoken=%%utoken%%">Help and keyboard shortcuts</a></p>
</main>
<script>
(function(){var rows=[].slice.call(document.querySelectorAll('#mails tbody tr')),all=document.getElementById('toggleall'),box=document.getElementById('filterbox'),q=document.getElementById('filter');
if(all)all.addEventListener('change',function(){rows.forEach(function(r){var b=r.querySelector('input[type=checkbox]');if(b&&!r.hidden)b.checked=all.checked;});});
if(box&&rows.length){box.hidden=false;q.addEventListener('input',function(){var t=q.value.toLowerCase();rows.forEach(function(r){var w=r.querySelector('.who'),s=r.querySelector('.subj a');r.hidden=t!==''&&((w.title+' '+w.textContent+' '+s.title).toLowerCase().indexOf(t)<0);});});}
})();
</script>
</body>
</html>
