<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillpad - %%tunread%% unread</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1>%%folder%%</h1>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<p id="stubcount">%%nitems%% messages, %%tunread%% unread%%ifnequal%%nnew%%0%%, %%nnew%% new%%endif%%.</p>
<p><a id="inbox" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=0">Open the inbox</a></p>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
