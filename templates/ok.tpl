<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillpad</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1>Done</h1>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<p class="msg info" id="okmsg">%%msg%%</p>
<p><a id="inbox" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=0">Back to the inbox</a></p>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
